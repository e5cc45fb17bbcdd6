// Finding the reader at start-up: the port list, the port dialog, the probe on the chosen
// port and the verdict on the model.
#include <QTimer>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/port_names.h"
#include "platform/window/message_service.h"
#include "platform/serial/port_map.h"
#include "platform/app/unattended.h"
#include "platform/app/wait.h"
#include "updater/link/FlashWrRx1.h"
#include "updater/window/Guage1.h"
#include "updater/window/OpenCom1.h"
#include "updater/core/reader_frames.h"

namespace {

const QString kOpenCaption = QStringLiteral("シリアルポートのオープン");
const QString kNotFound = QStringLiteral("R/Wモジュールが見つかりませんでした。");
// The one place that decides "busy": the port could not be had because another program
// holds it. A probe never waits for it.
bool HeldByAnother(const zel::platform::TComPort& port)
{
    return port.LastOpenFailure() == zel::platform::TOpenFailure::Busy;
}

const QString kUnsupported = QStringLiteral("対応外のR/Wモジュールです。お使いのRW対応のツールをお使いください。");

int PortNumberOrZero(const QString& text)
{
    try {
        return zel::PortNumberOf(text.toStdString());
    } catch (const std::invalid_argument&) {
        return 0;
    }
}

// Rewrite mode: the reader's firmware is not expected to answer, so the port is only
// opened, at the speed the (hidden) speed group names.
void OpenForRewrite(TFlashWrRXCont& link, QString portText, int speedItem)
{
    link.AddLog(QStringLiteral("再書き込みモードで、ファームのアップデートを実行します。"), 1);
    if (portText == QLatin1String("0")) portText = QStringLiteral("COM1");
    link.FSettings.Port = PortNumberOrZero(portText);
    link.FSettings.BaudRate = zel::reader::BaudRateOfSpeedItem(speedItem);
    link.CommX1->SetBaudRate(zel::platform::StrToBaudRate(QString::number(link.FSettings.BaudRate)));
    link.ApplyLineSettings();
    link.OpenPort(static_cast<uint8_t>(link.FSettings.Port & 0xFF));
}

// What the flow does once a port was chosen; 1 when a reader answered there.
int UseChosenPort(TFlashWrRXCont& link, const QString& portText, int speedItem)
{
    link.FNoPortChosen = portText.isEmpty() ? 1 : 0;
    if (link.FNoPortChosen != 0) return 0;  // nothing listed: no reader found, whatever the mode
    if (link.FRewriteMode != 0) {
        OpenForRewrite(link, portText, speedItem);
        return 0;
    }
    link.ApplyLineSettings();
    return link.CheckReaderOnPort(portText);
}

void FillPortDialog(TFlashWrRXCont& link, TOpenCom1Dlg& dlg, int speedIndex)
{
    dlg.setWindowTitle(link.FRewriteMode != 0 ? kOpenCaption + QStringLiteral("［再書込みモード］") : kOpenCaption);
    dlg.CB_WrSpeed->addItems({QStringLiteral("9600bps"), QStringLiteral("19.2kbps"), QStringLiteral("38.4kbps"),
                              QStringLiteral("57.6kbps"), QStringLiteral("115.2kbps")});
    dlg.CB_WrSpeed->setCurrentIndex(speedIndex);
    dlg.StaticText1->hide();
    dlg.CB_WrSpeed->hide();

    dlg.SetStartPort(link.FSettings.Port);
    dlg.RefreshPorts();
    dlg.SetPortProbe([&link](const QString& comName) { return link.AskPortOnce(comName); });
    dlg.SetRGComSpeedItemIndex(zel::reader::SpeedItemOfBaudRate(link.FSettings.BaudRate));
}

}  // namespace

void TFlashWrRXCont::ListComPorts(QStringList& Strings, QStringList* Devices)
{
    for (const zel::platform::SerialDeviceInfo& device : zel::platform::SerialDevices()) {
        if (!device.comName.contains(QLatin1String("COM"))) continue;
        Strings.append(device.comName);
        if (Devices) Devices->append(zel::platform::DescribeDevice(device));
    }
}

int TFlashWrRXCont::OpenPortDialog(int SpeedIndex)
{
    int result = 0;
    bool cancelled = false;
    {
        TOpenCom1Dlg dlg(FOwner, FRewriteMode);
        FillPortDialog(*this, dlg, SpeedIndex);
        // Nobody is there to choose: take the preselected port as if "Open" was pressed.
        if (zel::platform::IsUnattended()) QTimer::singleShot(0, &dlg, &QDialog::accept);
        if (dlg.exec() != QDialog::Accepted) {
            cancelled = true;
        } else {
            QString portText = dlg.SelectedPortText();
            if (FRewriteMode != 0 && portText.isEmpty() && dlg.LBComPort->count() > 0)
                portText = dlg.LBComPort->item(0)->text();
            result = UseChosenPort(*this, portText, dlg.RGComSpeedItemIndex());
        }
    }
    if (cancelled) {
        // The owner closes, which ends the program and may delete this link.
        emit PortDialogCancelled();
        return 0;
    }
    return result;
}

int TFlashWrRXCont::OpenPortDirect(int Port)
{
    const int speedItem = zel::reader::SpeedItemOfBaudRate(FSettings.BaudRate);
    return UseChosenPort(*this, QString::fromStdString(zel::PortNameOf(Port)), speedItem);
}

int TFlashWrRXCont::CheckReaderOnPort(const QString& PortText)
{
    TGuage1Dlg box(FOwner);
    box.SetStayOnTop(true);
    box.show();
    box.Button1->hide();
    box.Panel2->hide();
    box.ProgressBar1->hide();
    box.setWindowTitle(QStringLiteral("しばらくお待ちください"));
    QString message = QStringLiteral("------- Check ZEL R/W ----------");
    box.Label1->setText(message);
    emit StatusText(message);
    zel::platform::ProcessMessages();
    box.show();
    box.raise();
    box.activateWindow();

    int found = 0;
    try {
        const QString portText = PortText == QLatin1String("0") ? QStringLiteral("COM1") : PortText;
        const int n = zel::PortNumberOf(portText.toStdString());
        message = QStringLiteral("Check PORT:") + QString::number(n);
        AddLog(message, 0);
        zel::platform::ProcessMessages();
        FSettings.BaudRate = 115200;
        box.Label1->setText(message + QStringLiteral("115.2Kbps"));
        CommX1->SetBaudRate(zel::platform::TBaudRate::br115200);
        ApplyLineSettings();
        OpenPort(static_cast<uint8_t>(n & 0xFF));
        found = CommX1->Connected() && ProbeReader() == 1 ? 1 : 0;
        if (found) {
            FSettings.Port = zel::PortNumberOf(CommX1->Port().toStdString());
            const QString speed = zel::platform::BaudRateToStr(CommX1->BaudRate());
            FSettings.BaudRate = speed.toInt();
            emit ReaderFound(FSettings);
            AddLog(QStringLiteral("Find ZEL R/W "), 1);
            AddLog(QStringLiteral("PORT   : ") + QString::number(FSettings.Port), 1);
            AddLog(QStringLiteral("SPEED  : ") + speed, 1);
        }
    } catch (...) {
        // A port that fails in the middle of the check only means: no reader here.
    }

    emit StatusText(QString());
    box.close();
    return found;
}

TPortAnswer TFlashWrRXCont::AskPortOnce(const QString& PortText)
{
    ClosePort();
    FRxWrite = 0;
    FRxRead = 0;
    CommX1->SetPort(PortText);
    CommX1->SetBaudRate(zel::platform::TBaudRate::br115200);
    ApplyLineSettings();
    if (!CommX1->Open()) {
        AddLog(CommX1->LastError(), 0);
        return HeldByAnother(*CommX1) ? TPortAnswer::Busy : TPortAnswer::NotOpened;
    }
    bool answered = false;
    try {
        answered = DousaModeSet(0, 0, 8, 0) != 0 || DousaModeSet(0, 0, 8, 0) != 0;
    } catch (...) {
        // A port that fails in the middle of the question only means: no reader here.
    }
    ClosePort();
    return answered ? TPortAnswer::Answered : TPortAnswer::Silent;
}

bool TFlashWrRXCont::CheckReader(int Found)
{
    bool result = true;
    FReaderNotFound = false;
    if (FRewriteMode != 0 && FNoPortChosen == 0) {
        FReaderReady = 1;
        FChipInfoOk = 1;
        FLastMessage.clear();
    } else if (Found != 0) {
        if (!IsSupportedModel(1)) {
            if (!FModelNameRead)
                AddLog({QStringLiteral("NG: 機種名の要求に応答がありません"),
                        QStringLiteral("NG: no reply to the model name request")},
                       1);
            FLastMessage = kUnsupported;
            FReaderReady = 0;
            ShowLastError();
        }
    } else {
        FReaderReady = 0;
        FReaderNotFound = true;
        emit UpdateUnavailable();
        FLastMessage = kNotFound;
        AddLog(FLastMessage, 1);
        AddLog(QStringLiteral("R/Wの接続を確認してください。"), 1);
        if (FNoPortChosen == 0 && FRewriteMode == 0 && CommX1->Connected())
            AddLog({QStringLiteral("ヒント: ファームが起動しないR/Wはここで応答しません。"
                                   "再書き込みモード (ZELFWUpdate boot) で書き込んでください"),
                    QStringLiteral("Hint: a reader whose firmware no longer starts does not answer here; "
                                   "update it in rewrite mode: ZELFWUpdate boot")},
                   1);
        result = false;
    }
    AddLog(QString(), 0);
    return result;
}

bool TFlashWrRXCont::IsSupportedModel(int Log)
{
    const bool ok = ReadModelName(Log) == 1;
    FModelNameRead = ok;
    return ok && zel::reader::IsSupportedModelText(FModelName);
}

void TFlashWrRXCont::ShowLastError()
{
    zel::platform::MessageService::ShowOneButton(zel::platform::MsgKind::Error, QStringLiteral("エラー"), FLastMessage,
                                                 zel::platform::MsgButton::Yes, QStringLiteral("はい(&Y)"));
}
