#include "platform/window/fonts.h"

#include <QFont>
#include <QString>

namespace zel::platform {

void InstallFontSubstitutions()
{
    // The forms name Windows fonts; these are their closest relatives on a Linux desktop.
    QFont::insertSubstitution(QString::fromUtf8("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"));
    QFont::insertSubstitution(QString::fromUtf8("ＭＳ ゴシック"), QStringLiteral("IPAGothic"));
    QFont::insertSubstitution(QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans"));
}

}  // namespace zel::platform
