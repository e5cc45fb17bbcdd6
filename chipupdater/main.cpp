#include <QApplication>
#include <QLabel>
#include <QMainWindow>

#include "platform/version.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("ZEL CHIP ファームウェア書き込みアプリケーション Ver.") + zel::platform::FileVersion());
    auto* label = new QLabel(QStringLiteral("実行ボタンを押すとファームの書き換えが始まります"), &window);
    window.setCentralWidget(label);
    window.resize(747, 150);
    window.show();
    return app.exec();
}
