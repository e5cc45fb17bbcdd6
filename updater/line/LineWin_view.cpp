// The line window's table, detail pane, tally and label target, drawn from the runner's
// presences.
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "updater/core/update_rules.h"
#include "updater/line/LineWin.h"
#include "updater/line/line_close.h"
#include "updater/line/line_view.h"
#include "updater/line/record_notices.h"
#include "updater/station/table_cells.h"

namespace {

// ColumnCount must stay last: AddRow and ShowRow loop up to it, so a column put before it gets its
// item and its colours there.
enum Column { ColPort, ColSlot, ColLabel, ColRom, ColChip, ColProgress, ColStep, ColResult, ColumnCount };

// A gone reader's row: greyed, its result in paler colours.
const QColor kGoneBackground(0xE4, 0xE4, 0xE4);
const QColor kGoneText(0x70, 0x70, 0x70);

// The slot and the label beside the columns every table of readers has; the label takes the
// room that is left.
void SizeColumns(QTableWidget& table)
{
    // The listed columns are sized by the shared helper; the port and slot widths below are
    // measured from sample texts, so longer ones would not fit fully.
    SizeReaderColumns(table, {ColRom, ColChip, ColProgress, ColStep, ColResult, QStringLiteral("オープン不可")});
    table.setColumnWidth(ColPort, ColumnWidthFor(table, QStringLiteral("COM255"), 16));
    table.setColumnWidth(ColSlot, ColumnWidthFor(table, QStringLiteral("FT9XWQ1B0123"), 16));
    table.horizontalHeader()->setSectionResizeMode(ColLabel, QHeaderView::Stretch);
}

}  // namespace

void TLineWin::SetUpTable()
{
    SizeColumns(*GridPresences);
    // A view does not take ownership of its delegate, so the table is also given as the parent,
    // which deletes it.
    GridPresences->setItemDelegateForColumn(ColResult, new ResultDelegate(GridPresences));
    // An empty table says what it waits for, in the middle of where the rows will be.
    FEmptyNote = new QLabel(QStringLiteral("R/Wを接続してください（待機中）"), GridPresences->viewport());
    FEmptyNote->setObjectName(QStringLiteral("EmptyNote"));
    QFont font = FEmptyNote->font();
    font.setPointSize(14);
    FEmptyNote->setFont(font);
    FEmptyNote->setStyleSheet(QStringLiteral("color: #707070;"));
    // Mouse events pass through the note to the viewport under it, so the empty table still gets
    // its clicks.
    FEmptyNote->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QVBoxLayout(GridPresences->viewport());
    layout->addWidget(FEmptyNote, 0, Qt::AlignCenter);
    ShowEmptyNote();
}

void TLineWin::ShowEmptyNote()
{
    // The note is null until SetUpTable has made it, hence the test.
    if (FEmptyNote != nullptr) FEmptyNote->setVisible(RowCount() == 0);
}

void TLineWin::FillTable()
{
    // The selection is kept by presence id because row numbers shift when cleared presences drop
    // out: with rows 0, 1, 2 and id 1 cleared, a selected id 2 moves from row 2 to row 1.
    const int selectedId = SelectedId();
    FFilling = true;
    // Emptied first: the rows, their cell widgets and the selection belong to the old list.
    GridPresences->setRowCount(0);
    // The table gives up the progress bars along with their rows, so the pointers kept here must
    // go too.
    FBars.clear();
    FIds.clear();
    FFilling = false;
    for (int id = 0; id < FRunner->Count(); ++id)
        if (!FRunner->Presence(id).cleared) AddRow(id);
    // A selected presence that was cleared has no row any more; RowOfId then gives -1 and nothing
    // is selected again.
    const int reselect = RowOfId(selectedId);
    if (reselect >= 0) GridPresences->selectRow(reselect);
    ShowEmptyNote();
    ShowDetail();
    ShowLabelTarget();
}

// Rows come in start order: a presence's row goes after every row of a lower id.
void TLineWin::AddRow(int id)
{
    // A presence that already has a row is left alone, so an id never shows twice.
    if (RowOfId(id) >= 0) return;
    // With rows for ids 0, 2 and 5, id 3 stops at row 2 and pushes id 5 down to row 3.
    int row = 0;
    while (row < RowCount() && FIds[static_cast<std::size_t>(row)] < id) ++row;
    FFilling = true;
    GridPresences->insertRow(row);
    // FIds, FBars and the grid share one row index, so each insertion must use the same row;
    // otherwise a label or a progress value would land on another reader.
    FIds.insert(FIds.begin() + row, id);
    // The cells need their items before ShowRow runs, because item() returns null for a cell that
    // has none.
    for (int column = 0; column < ColumnCount; ++column) GridPresences->setItem(row, column, NewTextItem());
    QProgressBar* bar = NewRowBar();
    GridPresences->setCellWidget(row, ColProgress, bar);
    FBars.insert(FBars.begin() + row, bar);
    // FFilling is a plain flag, not a counter: ShowRow below raises it for itself and lowers it at
    // its end.
    FFilling = false;
    ShowEmptyNote();
    ShowRow(row);
    // The newest reader in view.
    GridPresences->scrollToItem(GridPresences->item(row, ColPort));
}

// Redraws the whole row from the runner's presence, so callers need not know what changed. The row
// must be one that AddRow has filled.
void TLineWin::ShowRow(int row)
{
    const int id = IdAt(row);
    const LineRowView view = LineViewOf(FRunner->Presence(id), FRewriteRuns.count(id) > 0);
    // Each setText makes the table report a changed item. Without the flag, OnItemChanged would
    // take the drawn label for the user's edit, hand it to SetLabel and call ShowRow again.
    FFilling = true;
    GridPresences->item(row, ColPort)->setText(view.port);
    GridPresences->item(row, ColSlot)->setText(view.slot);
    GridPresences->item(row, ColSlot)->setToolTip(view.slotTip);
    QTableWidgetItem* label = GridPresences->item(row, ColLabel);
    label->setText(view.label);
    // The cell can be edited only while the presence still takes a label; the flags are set on
    // each redraw, so this follows the presence's state.
    label->setFlags(view.takesLabel ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable
                                    : Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    label->setToolTip(view.takesLabel ? QStringLiteral("ダブルクリックでラベルを編集") : QString());
    GridPresences->item(row, ColRom)->setText(view.rom);
    GridPresences->item(row, ColChip)->setText(view.chip);
    GridPresences->item(row, ColStep)->setText(StepCellText(view.step, view.percent, view.running, view.timeLeft));
    ShowResultCell(*GridPresences->item(row, ColResult), view.result, view.tone, GridPresences->font(),
                   view.gone ? QVariant(kGoneText) : QVariant(), view.gone);
    // The slot and label cells are left out because they have tips of their own, set above.
    for (int column : {ColPort, ColRom, ColChip, ColStep, ColResult})
        GridPresences->item(row, column)->setToolTip(view.detail);
    for (int column = 0; column < ColumnCount; ++column) {
        QTableWidgetItem* item = GridPresences->item(row, column);
        // An empty QVariant removes the colour again, so a row that is not gone is drawn in the
        // table's own colours.
        item->setData(Qt::BackgroundRole, view.gone ? QVariant(kGoneBackground) : QVariant());
        // The result cell's text colour belongs to ShowResultCell, which was given the gone colour
        // above; setting it here would wipe out the colour of the result's tone.
        if (column != ColResult) item->setData(Qt::ForegroundRole, view.gone ? QVariant(kGoneText) : QVariant());
    }
    QProgressBar& bar = *FBars[static_cast<std::size_t>(row)];
    ShowRowProgress(bar, view.whole, view.percent, view.running);
    bar.setEnabled(!view.gone);
    FFilling = false;
}

// Rebuilds the pane from nothing for the selected row: heading, slot, label, result with the step
// it failed at, detail, then the worker's lines. With no selection the pane stays empty.
void TLineWin::ShowDetail()
{
    const int id = SelectedId();
    MemoDetail->clear();
    if (id < 0) return;
    const LinePresence& presence = FRunner->Presence(id);
    const LineRowView view = LineViewOf(presence, FRewriteRuns.count(id) > 0);
    QString heading = view.port;
    if (presence.reader != nullptr && !presence.reader->device.isEmpty())
        heading += QStringLiteral("  ") + presence.reader->device;
    if (FRewriteRuns.count(id) > 0) heading += QStringLiteral("  ［再書込みモード］");
    QStringList text{heading};
    if (!view.slotTip.isEmpty())
        text << QStringLiteral("スロット: ") + view.slotTip.split(QLatin1Char('\n')).join(QStringLiteral("  "));
    text << QStringLiteral("ラベル: ") + (view.label.isEmpty() ? QStringLiteral("なし") : view.label);
    if (!view.result.isEmpty()) {
        QString where;
        // The report is read for a failed step only once the reader is done; until then the result
        // stands without one.
        if (presence.reader != nullptr && presence.reader->state == StationReader::State::Done) {
            const zel::RunReport& report = presence.reader->report;
            // The step by its name; its stage number is the record's and the terminal's.
            where = QString::fromStdString(zel::StepTitleOfKey(report.failStep));
        }
        text << QStringLiteral("結果: ") + view.result +
                    (where.isEmpty() ? QString() : QStringLiteral("  (%1)").arg(where));
    }
    if (!view.detail.isEmpty()) text << view.detail;
    // The empty string puts a blank line between the summary and the worker's log lines.
    text << QString() << LinesOf(id);
    MemoDetail->setPlainText(text.join(QLatin1Char('\n')));
}

void TLineWin::ShowTally()
{
    STTally->setText(QStringLiteral("集計  ") + QString::fromStdString(TallyText(FRunner->Tally())));
    // Stays up while any record is lost or waiting: the plant's files miss those readers.
    const QString warning = RecordWarningText(FRunner->RecordsLost(), FRunner->RecordsWaiting());
    STRecordWarning->setText(warning);
    STRecordWarning->setVisible(!warning.isEmpty());
}

void TLineWin::ShowLabelTarget()
{
    // A label already waiting for the next reader comes before any row, so the target shown is
    // where that text will go.
    if (!FPendingLabel.isEmpty()) {
        STLabelTarget->setText(QStringLiteral("→ 次に接続するR/W（「%1」）").arg(FPendingLabel));
        return;
    }
    const int id = LabelTargetId();
    if (id < 0) {
        STLabelTarget->setText(QStringLiteral("→ 次に接続するR/W"));
        return;
    }
    const LinePresence& presence = FRunner->Presence(id);
    const LineRowView view = LineViewOf(presence, false);
    // The target can be a row that takes no label any more; the text then says it is already
    // recorded instead of naming the slot.
    STLabelTarget->setText(view.takesLabel ? QStringLiteral("→ %1  %2").arg(view.port, view.slot)
                                           : QStringLiteral("→ %1（記録済み）").arg(view.port));
}

void TLineWin::UpdateButtons()
{
    const int id = SelectedId();
    // While draining, neither a rewrite nor a next reader can be started, since the window is
    // waiting for runs to end.
    BtRewrite->setEnabled(!FDraining && id >= 0 && LineViewOf(FRunner->Presence(id), false).rewriteOffered);
    BtNextReader->setEnabled(!FDraining && id >= 0 && FRunner->OffersNextReader(id));
    // Clearing looks at every shown row, not at the selection, and stays possible while draining.
    bool anyGone = false;
    for (int shown : FIds)
        if (FRunner->Presence(shown).phase == LinePresence::Phase::Gone) anyGone = true;
    BtClearGone->setEnabled(anyGone);
}

void TLineWin::ShowWaiting()
{
    if (!FDraining) {
        STWaiting->hide();
        return;
    }
    // After the drain the notice lists what each interrupted reader needs; before it, only how
    // many are still running.
    if (FDrained) {
        std::vector<zel::line::RunningRow> interrupted;
        for (int row = 0; row < RowCount(); ++row) {
            const LinePresence& p = FRunner->Presence(IdAt(row));
            if (p.reader == nullptr || p.reader->report.result != zel::kResultInterrupted) continue;
            // The failed step goes in as the step key, from which InterruptedNotice tells whether
            // the reader needs rewrite mode.
            interrupted.push_back(
                {p.port, p.label.value_or(QString()), QString::fromStdString(p.reader->report.failStep)});
        }
        STWaiting->setText(zel::line::InterruptedNotice(interrupted));
    } else {
        STWaiting->setText(zel::line::WaitingNotice(static_cast<int>(RunningRows().size()), FInterrupted));
    }
    STWaiting->show();
}

int TLineWin::SelectedRow() const
{
    const QList<QTableWidgetItem*> items = GridPresences->selectedItems();
    const int row = items.isEmpty() ? -1 : items.first()->row();
    // AddRow inserts the grid row before its id, so the grid can briefly have a row more than
    // FIds. A row beyond the ids counts as no selection, which keeps IdAt within range.
    return row < RowCount() ? row : -1;
}

int TLineWin::SelectedId() const
{
    const int row = SelectedRow();
    return row < 0 ? -1 : IdAt(row);
}

// A label edited in its row.
void TLineWin::OnItemChanged(int row, int column)
{
    // Only a user's edit of a label gets through: changes made while the table is filled, and
    // those in other columns, are dropped.
    if (FFilling || column != ColLabel || row < 0 || row >= RowCount()) return;
    const int id = IdAt(row);
    FRunner->SetLabel(id, GridPresences->item(row, ColLabel)->text());
    // The runner may have refused it (the record was written meanwhile): the row shows what holds.
    ShowRow(row);
    ShowLabelTarget();
}
