// The station window's table, detail pane and summary line, drawn from the runners' rows.
#include <QHeaderView>
#include <QProgressBar>

#include "updater/core/update_rules.h"
#include "updater/station/StationWin.h"
#include "updater/station/station_view.h"
#include "updater/station/table_cells.h"

namespace {

// Positions in GridReaders, left to right. ColumnCount must stay last: FillTable loops up to it to
// give each column its item.
enum Column { ColPort, ColDevice, ColModel, ColRom, ColChip, ColProgress, ColStep, ColResult, ColumnCount };

// The port with its check box and the model beside the columns every table of readers has;
// the device's name takes the room that is left.
void SizeColumns(QTableWidget& table)
{
    // "not opened" is only measured, as the widest text to expect in the result column. This call
    // makes every column hand-sizable, so the stretch for ColDevice has to be set after it.
    SizeReaderColumns(table, {ColRom, ColChip, ColProgress, ColStep, ColResult, QStringLiteral("not opened")});
    // The 44 extra pixels leave room for the check box beside the port name.
    table.setColumnWidth(ColPort, ColumnWidthFor(table, QStringLiteral("COM255"), 44));
    table.setColumnWidth(ColModel, ColumnWidthFor(table, QStringLiteral("KDX48XXXX"), 16));
    table.horizontalHeader()->setSectionResizeMode(ColDevice, QHeaderView::Stretch);
}

}  // namespace

void TStationWin::SetUpTable()
{
    SizeColumns(*GridReaders);
    // The view does not take ownership of a delegate, so the grid is made its parent to have it
    // deleted along with the grid.
    GridReaders->setItemDelegateForColumn(ColResult, new ResultDelegate(GridReaders));
}

// Rebuilds the table after FRows changed. The selection is carried over by port and not by row
// number, because a port that came or went shifts the rows below it.
void TStationWin::FillTable(int selectedPort)
{
    FFilling = true;
    // Emptied first: the rows, their cell widgets and the selection belong to the old list.
    GridReaders->setRowCount(0);
    GridReaders->setRowCount(RowCount());
    FBars.clear();
    for (int i = 0; i < RowCount(); ++i) {
        // ShowRow uses these items without a null check, so they must all exist before it runs.
        for (int column = 0; column < ColumnCount; ++column) GridReaders->setItem(i, column, NewTextItem());
        GridReaders->item(i, ColPort)->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        QProgressBar* bar = NewRowBar();
        // The table owns the bar from here on. FBars only borrows it, in the same order as FRows,
        // which is why it is cleared whenever the rows are dropped.
        GridReaders->setCellWidget(i, ColProgress, bar);
        FBars.push_back(bar);
    }
    // Lowered before the loop, since ShowRow raises and lowers the flag itself.
    FFilling = false;
    for (int i = 0; i < RowCount(); ++i) ShowRow(i);
    const int reselect = RowOfPort(selectedPort);
    if (reselect >= 0) GridReaders->selectRow(reselect);
    // Called even when no row was selected again, so that the pane does not keep the text of a
    // port that has gone.
    ShowDetail();
}

// Draws one row from its runner's current state. Each row has a runner of its own, so its reader
// is always number 0.
void TStationWin::ShowRow(int row)
{
    const TStationRow& r = *FRows[static_cast<std::size_t>(row)];
    const StationReader& reader = r.runner->Reader(0);
    const StationRowView view = ViewOf(reader);
    // Without the flag, setting the port's text on a new, still unchecked item would reach
    // OnItemChanged and clear r.checked before the check state is drawn from it.
    FFilling = true;
    QTableWidgetItem* port = GridReaders->item(row, ColPort);
    port->setText(QStringLiteral("COM%1").arg(r.port));
    port->setCheckState(r.checked ? Qt::Checked : Qt::Unchecked);
    GridReaders->item(row, ColDevice)->setText(reader.device);
    // This column shows the full device name on hover, as the cell may be too narrow for it; the
    // loop below leaves it out.
    GridReaders->item(row, ColDevice)->setToolTip(reader.device);
    GridReaders->item(row, ColModel)->setText(reader.model.trimmed());
    GridReaders->item(row, ColRom)->setText(view.rom);
    GridReaders->item(row, ColChip)->setText(view.chip);
    GridReaders->item(row, ColStep)->setText(StepCellText(view.step, view.percent, view.running, view.timeLeft));
    QTableWidgetItem* result = GridReaders->item(row, ColResult);
    ShowResultCell(*result, view.result, view.tone, GridReaders->font());
    result->setToolTip(view.detail);
    // The whole row tells why on hover, not only its result cell.
    for (int column : {ColPort, ColModel, ColRom, ColChip, ColStep})
        GridReaders->item(row, column)->setToolTip(view.detail);
    ShowRowProgress(*FBars[static_cast<std::size_t>(row)], view.whole, view.percent, view.running);
    FFilling = false;
}

void TStationWin::ShowDetail()
{
    const int row = SelectedRow();
    // Cleared first, so that no selection means an empty pane.
    MemoDetail->clear();
    if (row < 0) return;
    const TStationRow& r = *FRows[static_cast<std::size_t>(row)];
    const StationReader& reader = r.runner->Reader(0);
    const StationRowView view = ViewOf(reader);
    QStringList text{QStringLiteral("COM%1  %2").arg(r.port).arg(reader.device)};
    // Empty while a worker runs and after a probe that found its reader; the line is then left
    // out.
    if (!view.result.isEmpty()) {
        // The step by its name; its stage number is the report's and the terminal's.
        const QString where = QString::fromStdString(zel::StepTitleOfKey(reader.report.failStep));
        text << QStringLiteral("結果: ") + view.result +
                    (where.isEmpty() ? QString() : QStringLiteral("  (%1)").arg(where));
    }
    if (!view.detail.isEmpty()) text << view.detail;
    // A blank line parts the outcome from the worker's log.
    text << QString() << r.lines;
    MemoDetail->setPlainText(text.join(QLatin1Char('\n')));
}

void TStationWin::ShowSummary()
{
    std::vector<const StationReader*> readers;
    for (const auto& row : FRows) readers.push_back(&row->runner->Reader(0));
    QString text = SummaryText(CountReaders(readers));
    // Added to the counts, which go on changing while the workers wind down.
    if (FClosing) text += QStringLiteral("　　書き込みを中止しています...");
    STSummary->setText(text);
}

void TStationWin::UpdateButtons()
{
    const int row = SelectedRow();
    // Only the selected row has to be idle; other rows may still be running.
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
    // The table can briefly hold more rows than FRows: with row 4 selected and three rows left,
    // the answer is -1, so callers can index FRows with any result that is not negative.
    return row < RowCount() ? row : -1;
}

int TStationWin::SelectedPort() const
{
    const int row = SelectedRow();
    return row < 0 ? -1 : FRows[static_cast<std::size_t>(row)]->port;
}

void TStationWin::OnItemChanged(int row, int column)
{
    // Only the user's tick in the port column counts, not the changes FillTable and ShowRow make.
    if (FFilling || column != ColPort || row < 0 || row >= RowCount()) return;
    FRows[static_cast<std::size_t>(row)]->checked = GridReaders->item(row, ColPort)->checkState() == Qt::Checked;
}
