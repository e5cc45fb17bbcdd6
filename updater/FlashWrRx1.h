#pragma once
// The reader link: the one object that owns the serial port to the reader, its receive
// ring, the log into the main window's memo and the firmware image. Its members are
// spread over several files, one concern each:
//   FlashWrRx1.cpp          construction, log
//   FlashWrRx1_serial.cpp   port, ring, sending, waiting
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
#include <string>
#include <vector>

#include "platform/com_port.h"
#include "updater/core/image_text.h"
#include "updater/core/link_settings.h"
#include "updater/core/rx_ring.h"

class QPlainTextEdit;
class QWidget;

// The ring's fields FRxBuffer, FRxWrite and FRxRead are the link's own: the ring rules
// live in a pure value type so that they are tested without a port.
class TFlashWrRXCont : public QObject, public zel::RxRing {
    Q_OBJECT
public:
    // Owner is the main window, LogMemo its log, Settings copied. The port stays closed.
    TFlashWrRXCont(QWidget* Owner, QPlainTextEdit* LogMemo, const TLinkSettings& Settings);
    ~TFlashWrRXCont() override;

    // ---- Log --------------------------------------------------------------------------
    // A line that is not forced shows only with fDispDebugInfo; the memo is emptied at
    // 1000 lines. Every shown line is mirrored to standard output and the log file.
    void AddLog(const QString& Text, int Force);

    // ---- Serial link (FlashWrRx1_serial.cpp) ------------------------------------------
    bool OpenPort(uint8_t n);
    void ClosePort();
    void ApplyLineSettings();
    TLinkSettings& GetPortSettings();
    int32_t RxCount() const;
    uint8_t RxByte();
    void FlushRx();
    // Bytes written, 0 when the port is closed. Bytes [MaskFirst, MaskFirst + MaskCount)
    // are written as "**" in the "TX: " line.
    int SendBytes(const uint8_t* Buffer, int Count, int FlushFirst, int MaskFirst = 0,
                  int MaskCount = 0);
    // 1 when at least Count unread bytes arrived within TimeoutMs, else 0.
    int WaitRx(uint32_t TimeoutMs, int32_t Count);
    void CommX1RxChar(int Count);
    void CommX1Error(zel::platform::TComErrors Errors);

    // ---- Firmware image (FlashWrRx1_image.cpp) ----------------------------------------
    void SetTarget(int32_t CpuType, int32_t RomSize);
    void ClearImage();
    int LoadSRecordLines(const QStringList& Lines);
    // The one path of every image text (the carried one, a dropped file, --image): split into
    // lines, decoded as S-records or Intel HEX (S-records or Intel HEX), and marked loaded
    // only when it also holds data for the application area. Name says where it came from.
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
    // Mode set (tried twice), ROM version and chip version; sets FReaderReady, FChipInfoOk.
    int ProbeReader();
    // The reader's identity texts: nine characters and a NUL.
    char FRomVersion[10] = {};
    char FChipVersion[10] = {};
    char FModelName[10] = {};

    // ---- Port dialog flow and reader detection (FlashWrRx1_detect.cpp) ----------------
    void ListComPorts(QStringList& Strings);
    // 1 when a reader answered on the chosen port. A cancelled dialog closes the owner
    // window, which deletes this link: the caller must not touch it afterwards.
    int OpenPortDialog(int SpeedIndex);
    // The same without a dialog, for an unattended run on a given port.
    int OpenPortDirect(int Port);
    int CheckReaderOnPort(const QString& PortText);
    // true when the update may go on; sets FReaderReady and FLastMessage.
    bool CheckReader(int Found);
    bool IsSupportedModel(int Log);
    bool FModelNameRead = false;  // whether the last model request was answered
    void ShowLastError();
    // Set when "Open" was pressed with no port listed: nothing can be updated then,
    // not even in rewrite mode.
    int32_t FNoPortChosen = 0;

    // ---- Boot-mode programmer (FlashWrRx1_boot*.cpp) ----------------------------------
    // Codec (FlashWrRx1_bootcodec.cpp). Every command empties the ring and sends its whole
    // packet in one write; true when the device gave the expected reply. A refusal logs
    // the device's error code as a debug line; a time-out logs nothing.
    static uint8_t BootChecksum(const uint8_t* data, int count);
    bool WaitBootAck(uint8_t expected, uint32_t timeoutMs);
    bool SendBootCommand(uint8_t code, uint8_t expected);
    bool SelectDevice(const std::string& deviceCode);
    // Also switches the port to rate x 100 bit/s and confirms with 0x06 at that rate.
    bool SelectNewBitRate(uint16_t rate, uint16_t frequency, uint8_t ratio1, uint8_t ratio2);
    bool TransitToProgErase(uint8_t& reply);  // reply 0 when nothing came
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
    bool VerifyFlashCrc();

    // Where programming shows its progress (0..100). Empty: the owner window's CGauge1.
    std::function<void(int)> FGauge;
    uint8_t FBlockBuffer[256] = {};

private:
    int DecodeImage(const std::vector<std::string>& Lines, zel::image::ImageFormat Format);
    zel::image::LoadResult FLastDecode;
    bool SendBootPacket(const std::vector<uint8_t>& packet, uint8_t expected, int maskFirst = 0,
                        int maskCount = 0);
    void ReadImageBlock(std::size_t offset);
    std::function<void(int)> GaugeSink();

public:

    // ---- State ------------------------------------------------------------------------
    zel::platform::TComPort* CommX1;  // owned through the QObject tree
    QPlainTextEdit* FLogMemo;         // not owned
    QWidget* FOwner;                  // the main window; parent of the link's dialogs
    TLinkSettings FSettings;
    int32_t fDispDebugInfo = 0;
    int32_t fDispTxInfo = 1;
    int32_t fDispRecInfo = 1;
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

// The one link object of the program, created and deleted by the main window.
extern TFlashWrRXCont* FlashWrRXCont;

// The exchanges act on the one link object.
int SendBytes(const uint8_t* Buffer, int Count, int FlushFirst, int MaskFirst = 0,
              int MaskCount = 0);
void FlushRx();
// One time-out clock for the whole program.
int CheckTimeOut(int Mode, uint32_t Milliseconds);
