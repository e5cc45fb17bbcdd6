/*
 * Builds and draws the cells of a table of readers: plain text items, progress bars, the large OK
 * or NG, and column widths measured from sample texts. Nothing is kept between calls, so a caller
 * can redraw a row as often as it likes with the figures of the moment. ResultDelegate complements
 * ShowResultCell by keeping the result's colours visible on a selected row.
 */
#include "updater/station/table_cells.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QProgressBar>
#include <QTableWidget>

#include "platform/window/log_view.h"

namespace {

// OK and NG of a reader that has gone: the same hues, paler, on its grey row.
const QColor kDimmedOk(0x78, 0x78, 0xD8);
const QColor kDimmedNg(0xD8, 0x78, 0x78);

}  // namespace

// The base class fills the option from the index, so the changes must follow it. With the selected
// state taken off, the text keeps its blue or red instead of the highlight's text colour.
void ResultDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    option->state &= ~QStyle::State_Selected;
    // Over the row's highlight, which the table paints before the cell.
    const QVariant background = index.data(Qt::BackgroundRole);
    option->backgroundBrush = background.isValid() ? background.value<QBrush>() : option->palette.base();
}

QTableWidgetItem* NewTextItem(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    // Leaves out the editable flag, so cells cannot be typed into.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

QProgressBar* NewRowBar()
{
    // Made without a parent: the caller has to hand it to a table or delete it.
    auto* bar = new QProgressBar;
    bar->setFormat(QStringLiteral("%p%"));
    zel::platform::MakeGaugeReadable(bar);
    return bar;
}

int ColumnWidthFor(const QTableWidget& table, const QString& text, int extra)
{
    // Measured in the table's own font, so the width follows the font in use; extra is in pixels.
    return QFontMetrics(table.font()).horizontalAdvance(text) + extra;
}

void SizeReaderColumns(QTableWidget& table, const ReaderColumns& columns)
{
    // Applies to all columns, so a caller that wants another mode for one sets it after this call.
    table.horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    table.setColumnWidth(columns.rom, ColumnWidthFor(table, QStringLiteral("2.05R231 → 2.10R231"), 16));
    table.setColumnWidth(columns.chip, ColumnWidthFor(table, QStringLiteral("2.05CHIP → 2.10CHIP"), 16));
    table.setColumnWidth(columns.progress, 130);
    table.setColumnWidth(columns.step,
                         ColumnWidthFor(table, QStringLiteral("switching to program mode  100%  残り約88秒"), 16));
    table.setColumnWidth(columns.result, ColumnWidthFor(table, columns.widestResult, 24));
    table.verticalHeader()->setDefaultSectionSize(34);
}

void ShowResultCell(QTableWidgetItem& item, const QString& result, ResultTone tone, const QFont& tableFont,
                    const QVariant& plain, bool dimmed)
{
    item.setText(result);
    item.setTextAlignment(Qt::AlignCenter);
    // Starts from the table's font each time, so a cell that goes from NG back to plain text loses
    // the large bold type.
    QFont font = tableFont;
    if (tone == ResultTone::Ok || tone == ResultTone::Ng) {
        font.setPointSize(16);
        font.setBold(true);
        if (dimmed)
            item.setForeground(tone == ResultTone::Ok ? kDimmedOk : kDimmedNg);
        else
            item.setForeground(tone == ResultTone::Ok ? Qt::blue : Qt::red);
    } else {
        // An invalid plain removes the colour an earlier OK or NG left behind.
        item.setData(Qt::ForegroundRole, plain);
    }
    item.setFont(font);
}

void ShowRowProgress(QProgressBar& bar, int whole, int percent, bool running)
{
    // The whole update's figure wins over the step's: whole 40 and percent 75 show 40%. With whole
    // at -1 the bar stands at 75 without a number.
    const int figure = whole >= 0 ? whole : percent;
    const bool busy = running && figure < 0;
    // A range of 0 to 0 makes Qt show a moving busy bar, used while a worker runs without any
    // figure.
    bar.setRange(0, busy ? 0 : 100);
    bar.setValue(busy ? 0 : figure);
    bar.setTextVisible(!busy && whole >= 0);
}

QString StepCellText(const QString& step, int percent, bool running, const QString& timeLeft)
{
    QString text = step;
    // Step "X" at 40 with "残り約88秒" gives "X  40%  残り約88秒". A percent of -1, or a row that is not
    // running, adds no figure.
    if (running && percent >= 0) text += QStringLiteral("  %1%").arg(percent);
    if (!timeLeft.isEmpty()) text += QStringLiteral("  ") + timeLeft;
    return text;
}
