/*
 * Checks that, after platform start-up, font names used by the forms resolve to the expected
 * installed families.
 */
#include "platform/app/app_init.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <gtest/gtest.h>

#include "tests/support/qt_application.h"

namespace {

// The forms name Windows fonts; after start-up each must resolve to its stand-in.
TEST(Fonts, FormFontsResolveToTheirStandIns)
{
    zel::platform::InitPlatform(*qApp);

    struct Case {
        const char* formFont;
        const char* standIn;
    };
    const Case cases[] = {
        {"ＭＳ Ｐゴシック", "IPAPGothic"},
        {"ＭＳ ゴシック", "IPAGothic"},
        {"Tahoma", "DejaVu Sans"},
    };
    const QStringList installed = QFontDatabase::families();
    for (const Case& c : cases) {
        // The skip returns from the whole test, so later rows go unchecked too.
        if (!installed.contains(c.standIn)) GTEST_SKIP() << c.standIn << " is not installed";
        // QFontInfo reports the font actually matched, while QFont::family() would just repeat the
        // requested name.
        EXPECT_EQ(QFontInfo(QFont(QString::fromUtf8(c.formFont))).family().toStdString(), c.standIn) << c.formFont;
    }
}

}  // namespace
