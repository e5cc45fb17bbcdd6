// The station window's table, detail pane and summary line, drawn from the runners' rows.
#include <QFontMetrics>
#include <QHeaderView>
#include <QProgressBar>
#include <QStyledItemDelegate>

#include "platform/log_view.h"
#include "updater/station/StationWin.h"
#include "updater/core/update_rules.h"
#include "updater/station/station_view.h"

namespace {

enum Column { ColPort, ColDevice, ColModel, ColRom, ColChip, ColProgress, ColStep, ColResult, ColumnCount };

// Widths from the widest text each column is expected to hold, in the table's own font, so
// that versions and step labels are never cut.
void SizeColumns(QTableWidget& table)
{
    const QFontMetrics metrics(table.font());
    const auto fit = [&metrics](const QString& text, int extra) { return metrics.horizontalAdvance(text) + extra; };
    QHeaderView& header = *table.horizontalHeader();
    header.setSectionResizeMode(QHeaderView::Interactive);
    header.setSectionResizeMode(ColDevice, QHeaderView::Stretch);
    table.setColumnWidth(ColPort, fit(QStringLiteral("COM255"), 44));  // and the check box
    table.setColumnWidth(ColModel, fit(QStringLiteral("KDX48XXXX"), 16));
    table.setColumnWidth(ColRom, fit(QStringLiteral("2.05R231 → 2.10R231"), 16));
    table.setColumnWidth(ColChip, fit(QStringLiteral("2.05CHIP → 2.10CHIP"), 16));
    table.setColumnWidth(ColProgress, 130);
    table.setColumnWidth(ColStep, fit(QStringLiteral("switching to program mode  100%  残り約88秒"), 16));
    table.setColumnWidth(ColResult, fit(QStringLiteral("not opened"), 24));
    // Room for the large OK and NG.
    table.verticalHeader()->setDefaultSectionSize(34);
}

// The result cell keeps the system's colours on a selected row too: the selection would
// otherwise paint the blue OK and the red NG in the highlight's text colour, or blue on blue.
class ResultDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->state &= ~QStyle::State_Selected;
        // Over the row's highlight, which the table paints before the cell.
        option->backgroundBrush = option->palette.base();
    }
};

QTableWidgetItem* TextItem(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

void ShowResult(QTableWidgetItem& item, const StationRowView& view, const QFont& tableFont)
{
    item.setText(view.result);
    item.setToolTip(view.detail);
    item.setTextAlignment(Qt::AlignCenter);
    QFont font = tableFont;
    const bool large = view.tone == ResultTone::Ok || view.tone == ResultTone::Ng;
    if (large) {
        font.setPointSize(16);
        font.setBold(true);
    }
    item.setFont(font);
    if (view.tone == ResultTone::Ok || view.tone == ResultTone::Ng)
        item.setForeground(view.tone == ResultTone::Ok ? Qt::blue : Qt::red);
    else
        item.setData(Qt::ForegroundRole, QVariant());  // the palette's own text colour
}

// The whole update's figure while the worker tells it, else the step's.
void ShowProgress(QProgressBar& bar, const StationRowView& view)
{
    const int figure = view.whole >= 0 ? view.whole : view.percent;
    // A worker between steps has no figure yet: the bar says it is busy.
    const bool busy = view.running && figure < 0;
    bar.setRange(0, busy ? 0 : 100);
    bar.setValue(busy ? 0 : figure);
    bar.setTextVisible(!busy && view.whole >= 0);
}

// The step, its own figure and the time the update still takes.
QString StepText(const StationRowView& view)
{
    QString text = view.step;
    if (view.running && view.percent >= 0) text += QStringLiteral("  %1%").arg(view.percent);
    if (!view.timeLeft.isEmpty()) text += QStringLiteral("  ") + view.timeLeft;
    return text;
}

}  // namespace

void TStationWin::SetUpTable()
{
    SizeColumns(*GridReaders);
    GridReaders->setItemDelegateForColumn(ColResult, new ResultDelegate(GridReaders));
}

void TStationWin::FillTable(int selectedPort)
{
    FFilling = true;
    // Emptied first: the rows, their cell widgets and the selection belong to the old list.
    GridReaders->setRowCount(0);
    GridReaders->setRowCount(RowCount());
    FBars.clear();
    for (int i = 0; i < RowCount(); ++i) {
        for (int column = 0; column < ColumnCount; ++column) GridReaders->setItem(i, column, TextItem(QString()));
        GridReaders->item(i, ColPort)->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        auto* bar = new QProgressBar;
        bar->setFormat(QStringLiteral("%p%"));
        zel::platform::MakeGaugeReadable(bar);
        GridReaders->setCellWidget(i, ColProgress, bar);
        FBars.push_back(bar);
    }
    FFilling = false;
    for (int i = 0; i < RowCount(); ++i) ShowRow(i);
    const int reselect = RowOfPort(selectedPort);
    if (reselect >= 0) GridReaders->selectRow(reselect);
    ShowDetail();
}

void TStationWin::ShowRow(int row)
{
    const TStationRow& r = *FRows[static_cast<std::size_t>(row)];
    const StationReader& reader = r.runner->Reader(0);
    const StationRowView view = ViewOf(reader);
    FFilling = true;
    QTableWidgetItem* port = GridReaders->item(row, ColPort);
    port->setText(QStringLiteral("COM%1").arg(r.port));
    port->setCheckState(r.checked ? Qt::Checked : Qt::Unchecked);
    GridReaders->item(row, ColDevice)->setText(reader.device);
    GridReaders->item(row, ColDevice)->setToolTip(reader.device);
    GridReaders->item(row, ColModel)->setText(reader.model.trimmed());
    GridReaders->item(row, ColRom)->setText(view.rom);
    GridReaders->item(row, ColChip)->setText(view.chip);
    GridReaders->item(row, ColStep)->setText(StepText(view));
    ShowResult(*GridReaders->item(row, ColResult), view, GridReaders->font());
    // The whole row tells why on hover, not only its result cell.
    for (int column : {ColPort, ColModel, ColRom, ColChip, ColStep})
        GridReaders->item(row, column)->setToolTip(view.detail);
    ShowProgress(*FBars[static_cast<std::size_t>(row)], view);
    FFilling = false;
}

void TStationWin::ShowDetail()
{
    const int row = SelectedRow();
    MemoDetail->clear();
    if (row < 0) return;
    const TStationRow& r = *FRows[static_cast<std::size_t>(row)];
    const StationReader& reader = r.runner->Reader(0);
    const StationRowView view = ViewOf(reader);
    QStringList text{QStringLiteral("COM%1  %2").arg(r.port).arg(reader.device)};
    if (!view.result.isEmpty()) {
        QString where = QString::fromStdString(zel::StepTitleOfKey(reader.report.failStep));
        if (reader.report.failStage >= 0 && !where.isEmpty())
            where += QStringLiteral(", 段階 %1").arg(reader.report.failStage);
        text << QStringLiteral("結果: ") + view.result +
                    (where.isEmpty() ? QString() : QStringLiteral("  (%1)").arg(where));
    }
    if (!view.detail.isEmpty()) text << view.detail;
    text << QString() << r.lines;
    MemoDetail->setPlainText(text.join(QLatin1Char('\n')));
}

void TStationWin::ShowSummary()
{
    std::vector<const StationReader*> readers;
    for (const auto& row : FRows) readers.push_back(&row->runner->Reader(0));
    QString text = SummaryText(CountReaders(readers), ExitCode());
    if (FClosing) text += QStringLiteral("　　書き込みを中止しています...");
    STSummary->setText(text);
}

void TStationWin::UpdateButtons()
{
    const int row = SelectedRow();
    const bool idleRow = row >= 0 && !FRows[static_cast<std::size_t>(row)]->runner->Running();
    BtWriteAll->setEnabled(!FClosing && !FRows.empty());
    BtRetry->setEnabled(!FClosing && idleRow);
    BtRewrite->setEnabled(!FClosing && idleRow);
    BtRefresh->setEnabled(!FClosing);
}

int TStationWin::SelectedRow() const
{
    const QList<QTableWidgetItem*> items = GridReaders->selectedItems();
    const int row = items.isEmpty() ? -1 : items.first()->row();
    return row < RowCount() ? row : -1;
}

int TStationWin::SelectedPort() const
{
    const int row = SelectedRow();
    return row < 0 ? -1 : FRows[static_cast<std::size_t>(row)]->port;
}

void TStationWin::OnItemChanged(int row, int column)
{
    if (FFilling || column != ColPort || row < 0 || row >= RowCount()) return;
    FRows[static_cast<std::size_t>(row)]->checked = GridReaders->item(row, ColPort)->checkState() == Qt::Checked;
}
