#include <QApplication>
#include <QMainWindow>
#include <QPlainTextEdit>

#include "platform/version.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("ZEL ファームウェアアップデート Ver.") + zel::platform::FileVersion());
    window.setCentralWidget(new QPlainTextEdit(&window));
    window.resize(640, 480);
    window.show();
    return app.exec();
}
