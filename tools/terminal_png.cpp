// Renders what a terminal showed (text with its colour sequences, as `tmux capture-pane -e -p`
// gives it) into a PNG, so that a terminal run can be shown in the documentation as it looked:
//   terminal_png CAPTURE.txt OUT.png [COLUMNS]
// Wide (East Asian) characters take two cells, as on the terminal; the font is the Japanese
// monospaced one the programs use, beside DejaVu Sans Mono for Latin text.
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <cstdio>

#include "common/display_width.h"

namespace {

struct Cell {
    QString text;
    QColor colour;
    bool bold = false;
};

const QColor kBackground(0x1e, 0x1e, 0x1e);
const QColor kForeground(0xd0, 0xd0, 0xd0);

QColor AnsiColour(int index, bool bright)
{
    static const QColor normal[] = {QColor(0x00, 0x00, 0x00), QColor(0xe0, 0x40, 0x40), QColor(0x40, 0xc0, 0x40),
                                    QColor(0xd0, 0xb0, 0x30), QColor(0x50, 0x80, 0xf0), QColor(0xc0, 0x50, 0xc0),
                                    QColor(0x40, 0xb0, 0xc0), QColor(0xd0, 0xd0, 0xd0)};
    const QColor c = normal[index & 7];
    return bright ? c.lighter(130) : c;
}

// One line of the capture as cells, one per character, with the colour in force.
QList<Cell> CellsOf(const QString& line, QColor& colour, bool& bold)
{
    QList<Cell> cells;
    static const QRegularExpression sgr(QStringLiteral("^\x1b\\[([0-9;]*)m"));
    for (qsizetype at = 0; at < line.size();) {
        const QRegularExpressionMatch m = sgr.match(QStringView(line).mid(at));
        if (m.hasMatch()) {
            const QStringList codes = m.captured(1).split(QLatin1Char(';'));
            for (const QString& text : codes) {
                const int code = text.isEmpty() ? 0 : text.toInt();
                if (code == 0) {
                    colour = kForeground;
                    bold = false;
                } else if (code == 1) {
                    bold = true;
                } else if (code == 22) {
                    bold = false;
                } else if (code >= 30 && code <= 37) {
                    colour = AnsiColour(code - 30, false);
                } else if (code >= 90 && code <= 97) {
                    colour = AnsiColour(code - 90, true);
                } else if (code == 39) {
                    colour = kForeground;
                }
            }
            at += m.capturedLength();
            continue;
        }
        const char32_t code = line.at(at).isHighSurrogate() && at + 1 < line.size()
                                  ? QChar::surrogateToUcs4(line.at(at), line.at(at + 1))
                                  : line.at(at).unicode();
        const int length = code > 0xFFFF ? 2 : 1;
        cells.append({line.mid(at, length), colour, bold});
        at += length;
    }
    return cells;
}

}  // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fputs("usage: terminal_png CAPTURE.txt OUT.png [COLUMNS]\n", stderr);
        return 2;
    }
    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) return 1;
    QStringList lines = QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'));
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty()) lines.removeLast();
    const int columns = argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : 80;

    // DejaVu Sans Mono for Latin text and signs (→); Qt falls back to IPAGothic for Japanese.
    QFont font(QStringLiteral("DejaVu Sans Mono"), 12);
    font.setStyleHint(QFont::Monospace);
    const QFontMetrics metrics(font);
    const int cellWidth = metrics.horizontalAdvance(QLatin1Char('M'));
    const int lineHeight = metrics.height() + 2;
    const int margin = 12;
    QImage image(margin * 2 + cellWidth * columns, margin * 2 + lineHeight * static_cast<int>(lines.size()),
                 QImage::Format_RGB32);
    image.fill(kBackground);
    QPainter painter(&image);
    QColor colour = kForeground;
    bool bold = false;
    for (qsizetype row = 0; row < lines.size(); ++row) {
        int column = 0;
        for (const Cell& cell : CellsOf(lines[row], colour, bold)) {
            QFont cellFont = font;
            cellFont.setBold(cell.bold);
            painter.setFont(cellFont);
            painter.setPen(cell.colour);
            const int width = zel::DisplayWidth(cell.text.toStdString());
            painter.drawText(QRect(margin + column * cellWidth, margin + static_cast<int>(row) * lineHeight,
                                   cellWidth * width, lineHeight),
                             Qt::AlignLeft | Qt::AlignVCenter, cell.text);
            column += width;
        }
    }
    painter.end();
    return image.save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
}
