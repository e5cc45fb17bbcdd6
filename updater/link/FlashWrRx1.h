#pragma once
// The reader link: the object that owns the serial port to one reader, its receive ring,
// its time-out clock and the firmware image, and writes its lines into a log. It reports what
// it found and how far it got through its signals and never reaches into a window, so that
// several links can live side by side. Its members are spread over several files, one
// concern each:
//   FlashWrRx1.cpp          construction, log, clock
//   FlashWrRx1_serial.cpp   port, ring, sending, the exchange and its wait
//   FlashWrRx1_image.cpp    firmware image and its CRC
//   FlashWrRx1_frames.cpp   reader command frames
//   FlashWrRx1_detect.cpp   port dialog flow and reader detection
//   FlashWrRx1_boot*.cpp    boot-mode programmer
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/timeout_clock.h"
#include "platform/serial/com_port.h"
#include "platform/log/memo_log.h"
#include "updater/core/boot_packets.h"
#include "updater/core/image_text.h"
#include "updater/core/link_settings.h"
#include "updater/core/reader_detection.h"
#include "updater/core/reader_frames.h"
#include "updater/core/rx_ring.h"

class QPlainTextEdit;
class TLinkFace;

// The ring's fields FRxBuffer, FRxWrite and FRxRead are the link's own: the ring rules
// live in a pure value type so that they are tested without a port.
class TFlashWrRXCont : public QObject, public zel::RxRing {
    Q_OBJECT
public:
    // Owner is the window or run the link belongs to, LogMemo the log it writes to (its
    // display switches are the link's too; null: a log of the link's own, without a memo),
    // Settings copied. The port stays closed.
    TFlashWrRXCont(QObject* Owner, zel::platform::MemoLog* LogMemo, const TLinkSettings& Settings);
    // A link with a log of its own into LogMemo (the memo emptied at 1000 lines).
    TFlashWrRXCont(QObject* Owner, QPlainTextEdit* LogMemo, const TLinkSettings& Settings);
    ~TFlashWrRXCont() override;

    // ---- Log --------------------------------------------------------------------------
    // A line that is not forced shows only with fDispDebugInfo.
    void AddLog(const QString& Text, int Force);
    void AddLog(const zel::platform::TwoLanguageLine& Line, int Force);
    // A line that says something failed: logged as AddLog does and, when it is shown, told to
    // FFailureSaid (the English line of two), which keeps the run's cause.
    void Failure(const QString& Text, int Force);
    void Failure(const zel::platform::TwoLanguageLine& Line, int Force);
    std::function<void(const QString&)> FFailureSaid;

    // ---- Serial link (FlashWrRx1_serial.cpp) ------------------------------------------
    bool OpenPort(uint8_t n);
    void ClosePort();
    bool PortOpen() const;
    void ApplyLineSettings();
    TLinkSettings& GetPortSettings();
    int32_t RxCount() const;
    uint8_t RxByte();
    void FlushRx();
    // Bytes written, 0 when the port is closed. Bytes [MaskFirst, MaskFirst + MaskCount)
    // are written as "**" in the "TX: " line.
    int SendBytes(const uint8_t* Buffer, int Count, int FlushFirst, int MaskFirst = 0, int MaskCount = 0);
    // The one exchange every command of the link goes through: the packet sent in one write
    // (the ring emptied first unless FlushFirst is false), then the wait in the event loop
    // until Done holds or TimeoutMs passes. true when Done held.
    bool Exchange(const std::vector<uint8_t>& Packet, uint32_t TimeoutMs, const std::function<bool()>& Done,
                  zel::reader::MaskRange Mask = {}, bool FlushFirst = true);
    // The wait alone, on the link's own clock.
    bool WaitFor(uint32_t TimeoutMs, const std::function<bool()>& Done);
    // 1 when at least Count unread bytes arrived within TimeoutMs, else 0.
    int WaitRx(uint32_t TimeoutMs, int32_t Count);
    // The link's time-out clock (Mode 0 starts it, Mode 1 tests it).
    int CheckTimeOut(int Mode, uint32_t Milliseconds);
    void CommX1RxChar(int Count);
    void CommX1Error(zel::platform::TComErrors Errors);

    // The line steps of an update, offered so that nobody else touches the port: the speed
    // of reader frames (115200 bit/s; also where the update starts in normal mode) or of the
    // boot program's start (19200 bit/s, where rewrite mode starts), and the RTS line
    // switched on (rewrite mode).
    void UseUpdateStartSpeed(bool normalMode);
    void SwitchRtsOn();

    // ---- Firmware image (FlashWrRx1_image.cpp) ----------------------------------------
    void SetTarget(int32_t CpuType, int32_t RomSize);
    void ClearImage();
    int LoadSRecordLines(const QStringList& Lines);
    // The one path of every image text (the carried one, a dropped file, --image): split into
    // lines, decoded as S-records or Intel HEX, and marked loaded only when it also holds data
    // for the application area. Name says where it came from.
    int LoadImageText(const QByteArray& Text, zel::image::ImageFormat Format, const QString& Name);
    // .mot or .hex by extension; any other file gives 0 at once and leaves the image as it
    // was. Only a regular file of at most 16 MiB is read.
    int LoadRomFile(const QString& FileName);
    uint16_t ImageCrc() const;
    // Why the last load failed ("<name>: line 12: ..."), empty after a good one.
    QString FLoadProblem;
    // Why the image in memory is not loaded; empty while it is.
    QString FImageProblem;
    QString FImageName;

    // ---- Reader command frames (FlashWrRx1_frames.cpp) --------------------------------
    // Each sends its frame with the ring flushed and waits for its reply's minimum length;
    // 1 for success, 0 for a refusal or a time-out.
    int DousaModeSet(uint8_t P1, uint8_t P2, uint8_t P3, uint16_t Word);
    int ReadRomVersion(int Log);
    int ReadChipVersion(int Log);
    int ReadModelName(int Log);
    // 0 when the reader refused or the access code is not installed; a missing reply
    // still counts as success, as the reader may already listen in boot mode. The port
    // is left at 19200 bit/s once the frame went out.
    int EnterProgramMode();
    int RestartReader();
    // Whether a supported reader answers on the open port, asked as plan says.
    TPortAnswer AskForReader(const zel::reader::DetectionPlan& plan);
    // The described detection, then the ROM version and the chip version; sets FReaderReady,
    // FChipInfoOk.
    int ProbeReader();
    // The reader's identity texts: nine characters and a NUL.
    char FRomVersion[10] = {};
    char FChipVersion[10] = {};
    char FModelName[10] = {};

    // ---- Port dialog flow and reader detection (FlashWrRx1_detect.cpp) ----------------
    // Devices, when given, receives the text describing each port's device, from the same
    // single reading of the system's ports.
    void ListComPorts(QStringList& Strings, QStringList* Devices = nullptr);
    // 1 when a reader answered on the chosen port. A cancelled dialog emits
    // PortDialogCancelled, upon which the owner closes and may delete this link: the caller
    // must not touch it afterwards.
    int OpenPortDialog(int SpeedIndex);
    // The same without a dialog, for an unattended run on a given port.
    int OpenPortDirect(int Port);
    int CheckReaderOnPort(const QString& PortText);
    // Asks the port once, without a box or a wait box, whether a reader answers the
    // detection frame, and closes it again. A port another program holds is not touched.
    TPortAnswer AskPortOnce(const QString& PortText);
    // true when the update may go on; sets FReaderReady and FLastMessage.
    bool CheckReader(int Found);
    bool FReaderNotFound = false;  // the last CheckReader found no reader at all
    bool IsSupportedModel(int Log);
    bool FModelNameRead = false;  // whether the last model request was answered
    void ShowLastError();
    // Set when "Open" was pressed with no port listed: nothing can be updated then,
    // not even in rewrite mode.
    int32_t FNoPortChosen = 0;

    // ---- Boot-mode programmer (FlashWrRx1_boot*.cpp) ----------------------------------
    // Codec (FlashWrRx1_bootcodec.cpp). Every command empties the ring and sends its whole
    // packet in one write, waiting as long as its entry in the command table says; true when
    // the device gave the expected reply. A refusal logs the device's error code as a debug
    // line; a time-out logs nothing.
    bool WaitBootAck(uint8_t expected, uint32_t timeoutMs);
    bool SendBootCommand(uint8_t code, uint8_t expected);
    bool SelectDevice(const std::string& deviceCode);
    // Also switches the port to rate x 100 bit/s and confirms with 0x06 at that rate.
    bool SelectNewBitRate(uint16_t rate, uint16_t frequency, uint8_t ratio1, uint8_t ratio2);
    // reply 0 when nothing came; answered, when given, says whether anything did.
    bool TransitToProgErase(uint8_t& reply, bool* answered = nullptr);
    bool SelectUserArea();
    bool SelectErasure();
    bool BlankCheckUserArea();
    bool Program256(uint32_t address, const uint8_t* data);  // 0xFFFFFFFF ends programming
    bool EraseBlockAt(uint32_t address);                     // 0xFFFFFFFF ends the erasure
    bool CheckIdCode(const uint8_t* idCode);                 // 16 bytes, masked in the dump
    void RestartBoot();
    bool ReadFlashCrc(uint16_t& crc);

    // Set-up (FlashWrRx1_bootsetup.cpp).
    bool MatchBitRate();
    bool StartBootSetup();
    bool EnterProgErase(bool code1First);
    bool TryIdCode(bool useFirst);

    // Erase, program and verify (FlashWrRx1_program.cpp).
    bool EraseUserArea(bool keepTop);
    static bool BlockHasData(const uint8_t* block, int count);
    bool ProgramUserArea(bool keepTop);
    // The 256-byte blocks ProgramUserArea sends (those with data), for the time an update takes.
    uint32_t DataBlockCount(bool keepTop);
    bool VerifyFlashCrc();
    uint8_t FBlockBuffer[256] = {};

signals:
    // What the link found and how far it got; whoever shows it connects here.
    void StatusText(const QString& text);             // port-search texts ("" clears)
    void Gauge(int percent);                          // programming progress, 0..100 (the gauge)
    void StepPercent(int percent);                    // how far the erasure or programming is
    void ReaderFound(const TLinkSettings& settings);  // the settings a found reader gave
    void UpdateUnavailable();                         // no reader: the update command goes off
    void PortDialogCancelled();                       // the user ended the program in the dialog

private:
    int DecodeImage(const std::vector<std::string>& Lines, zel::image::ImageFormat Format);
    bool SendBootPacket(const zel::boot::Packet& packet, const zel::boot::BootCommandTraits& command,
                        zel::reader::MaskRange mask = {});
    void ReadImageBlock(std::size_t offset);

    zel::image::LoadResult FLastDecode;
    zel::TimeOutClock FClock;
    std::unique_ptr<zel::platform::MemoLog> FOwnLog;  // when no log was given

public:
    // ---- State ------------------------------------------------------------------------
    zel::platform::TComPort* CommX1;   // owned through the QObject tree
    zel::platform::MemoLog* FLogMemo;  // not owned (or FOwnLog)
    QObject* FOwner;                   // the window or run the link belongs to
    TLinkFace* FFace = nullptr;        // who shows the port dialog and the wait box; none: nothing shown
    TLinkSettings FSettings;
    // The display switches, held once in the log the link shares with its window.
    int32_t& fDispDebugInfo;
    int32_t& fDispTxInfo;
    int32_t& fDispRecInfo;
    int32_t FRewriteMode = 0;
    int32_t FReaderReady = 0;
    int32_t FChipInfoOk = 0;
    QString FLastMessage;

    // Firmware image: FImage[k] holds address FImageStart + k.
    std::vector<uint8_t> FImage;
    uint32_t FImageStart = 0;
    uint32_t FImageEnd = 0;
    uint32_t FCrcEnd = 0;
    std::string FDeviceCode;
    uint8_t FImageLoaded = 0;
};

// The link of the program's main window; the window creates and deletes it.
extern TFlashWrRXCont* FlashWrRXCont;
