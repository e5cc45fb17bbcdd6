#pragma once
// The updater's dialogs open in the middle of the screen, wherever their owner stands.
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

// Call before the first show: a widget that was moved keeps its place, so the dialog is
// not put back over its owner when it appears.
inline void CentreOnScreen(QWidget& widget)
{
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        widget.move(screen->availableGeometry().center() - widget.rect().center());
}
