#pragma once
// The cells the station's and the line's tables have in common: plain text items, the result
// cell in the system's large blue OK and red NG with a delegate that keeps those colours on a
// selected row, a reader's progress bar and its step text.
#include <QFont>
#include <QString>
#include <QStyledItemDelegate>
#include <QVariant>

#include "updater/station/station_view.h"

class QProgressBar;
class QTableWidget;
class QTableWidgetItem;

// The result cell keeps the system's colours on a selected row too: the selection would
// otherwise paint the blue OK and the red NG in the highlight's text colour, or blue on blue.
// The cell's own background, when it has one, else the table's base.
class ResultDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

// A cell a person can select but not edit.
QTableWidgetItem* NewTextItem(const QString& text = QString());

// A row's progress bar, its figure written on it.
QProgressBar* NewRowBar();

// The width a column needs for text in the table's own font, with `extra` pixels of room.
int ColumnWidthFor(const QTableWidget& table, const QString& text, int extra);

// The columns both tables have, by their place in each, and the widest result the table shows.
struct ReaderColumns {
    int rom, chip, progress, step, result;
    QString widestResult;
};

// Columns a person can resize, widths from the widest text the shared columns are expected to
// hold (versions and step labels are never cut), and rows high enough for the large OK and NG.
void SizeReaderColumns(QTableWidget& table, const ReaderColumns& columns);

// OK and NG large, in blue and red (dimmed: paler, for a reader that has gone); anything else in
// the table's font and in `plain` (an invalid QVariant: the palette's own text colour).
void ShowResultCell(QTableWidgetItem& item, const QString& result, ResultTone tone, const QFont& tableFont,
                    const QVariant& plain = QVariant(), bool dimmed = false);

// The whole update's figure while the worker tells it, else the step's; a worker between
// steps, with no figure yet, shows a busy bar.
void ShowRowProgress(QProgressBar& bar, int whole, int percent, bool running);

// The step, its own figure while it runs and the time the update still takes.
QString StepCellText(const QString& step, int percent, bool running, const QString& timeLeft);
