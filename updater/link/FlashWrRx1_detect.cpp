// Finding the reader at start-up: the port list, the port dialog, the probe on the chosen
// port and the verdict on the model.
#include <stdexcept>
#include <string>
#include <vector>

#include "common/port_names.h"
#include "platform/window/message_service.h"
#include "platform/serial/port_map.h"
#include "platform/app/unattended.h"
#include "platform/app/wait.h"
#include "updater/link/FlashWrRx1.h"
#include "updater/link/link_face.h"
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
    // Without a face nobody chooses: the port of the settings, as the dialog preselects it.
    const std::optional<TPortChoice> choice = FFace
                                                  ? FFace->ChoosePort(*this, SpeedIndex)
                                                  : TPortChoice{QString::fromStdString(zel::PortNameOf(FSettings.Port)),
                                                                zel::reader::SpeedItemOfBaudRate(FSettings.BaudRate)};
    if (!choice) {
        // The owner closes, which ends the program and may delete this link.
        emit PortDialogCancelled();
        return 0;
    }
    return UseChosenPort(*this, choice->portText, choice->speedItem);
}

int TFlashWrRXCont::OpenPortDirect(int Port)
{
    const int speedItem = zel::reader::SpeedItemOfBaudRate(FSettings.BaudRate);
    return UseChosenPort(*this, QString::fromStdString(zel::PortNameOf(Port)), speedItem);
}

int TFlashWrRXCont::CheckReaderOnPort(const QString& PortText)
{
    QString message = QStringLiteral("------- Check ZEL R/W ----------");
    if (FFace) FFace->WaitShown(message);
    emit StatusText(message);
    zel::platform::ProcessMessages();

    int found = 0;
    try {
        const QString portText = PortText == QLatin1String("0") ? QStringLiteral("COM1") : PortText;
        const int n = zel::PortNumberOf(portText.toStdString());
        message = QStringLiteral("Check PORT:") + QString::number(n);
        AddLog(message, 0);
        zel::platform::ProcessMessages();
        FSettings.BaudRate = 115200;
        if (FFace) FFace->WaitText(message + QStringLiteral("115.2Kbps"));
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
    if (FFace) FFace->WaitClosed();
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
    TPortAnswer answer = TPortAnswer::Silent;
    try {
        answer = AskForReader(zel::reader::kDescribedDetection);
    } catch (...) {
        // A port that fails in the middle of the question only means: no reader here.
    }
    ClosePort();
    return answer;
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
                Failure({QStringLiteral("NG: 機種名の要求に応答がありません"),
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
