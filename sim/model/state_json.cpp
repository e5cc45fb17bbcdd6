/*
 * Renders a reader model, the options and the line's counters as one JSON object on a single line.
 * The helpers return pieces of finished JSON text, and StateJson joins them from the inside out:
 * values become members, members become objects, and those become values of the outer object.
 * Escaping happens in JsonString alone, so raw text has to pass through it before it is joined to
 * anything. No state is kept between calls, so the same model can be rendered during a run and
 * again at its end.
 */
#include "sim/model/state_json.h"

#include <chrono>
#include <cstdio>

#include "sim/model/sha256.h"

namespace zel::sim {
namespace {

// With quote set, the items are raw text and become string literals. Without it they go in
// verbatim and must already be valid JSON, such as the numbers in handshakeModes. An empty vector
// gives "[]".
std::string List(const std::vector<std::string>& items, bool quote)
{
    std::string text = "[";
    // The separator goes before every item but the first, which leaves no trailing comma: a and b,
    // quoted, give ["a", "b"].
    for (std::size_t i = 0; i < items.size(); ++i) text += (i ? ", " : "") + (quote ? JsonString(items[i]) : items[i]);
    return text + "]";
}

// The key is escaped here but the value is not: it must already be JSON. A text passed without
// JsonString would come out bare and make the whole document invalid.
std::string Member(const std::string& key, const std::string& value)
{
    return JsonString(key) + ": " + value;
}

// Expects texts built by Member and joins them in the given order. Duplicate keys are not
// detected, and an empty vector gives "{}".
std::string Object(const std::vector<std::string>& members)
{
    std::string text = "{";
    for (std::size_t i = 0; i < members.size(); ++i) text += (i ? ", " : "") + members[i];
    return text + "}";
}

std::string Bool(bool b)
{
    return b ? "true" : "false";
}

std::string BootCountsJson(const BootCounts& c)
{
    // This table sets both the key names and their order in the output. A new counter in
    // BootCounts stays out of the state until it gets a row here.
    const std::pair<const char*, int> fields[] = {
        {"matchBytes", c.matchBytes},
        {"match55", c.match55},
        {"deviceSelect", c.deviceSelect},
        {"newBitRate", c.newBitRate},
        {"confirm06", c.confirm06},
        {"transit", c.transit},
        {"idCode", c.idCode},
        {"blankCheck", c.blankCheck},
        {"selectErasure", c.selectErasure},
        {"eraseBlock", c.eraseBlock},
        {"eraseEnd", c.eraseEnd},
        {"selectUserArea", c.selectUserArea},
        {"program", c.program},
        {"programEnd", c.programEnd},
        {"crc", c.crc},
        {"restart", c.restart},
        {"checksumErrors", c.checksumErrors},
        {"errorReplies", c.errorReplies},
        {"ignoredBytes", c.ignoredBytes},
    };
    std::vector<std::string> members;
    for (const auto& [name, value] : fields) members.push_back(Member(name, std::to_string(value)));
    return Object(members);
}

// Turns the recorded outcome of a try into a name, so the code itself stays out of the state. For
// an accepted try the name comes from comparing the configured accepted code with the two
// installation values. IdCode1 is compared first and so wins when both values are equal; a code
// that matches neither is reported as "accepted".
std::string IdCodeName(int tried, const InstallationValues& values, const BootFaults& faults)
{
    if (tried != kIdCodeAccepted) return "rejected";
    const std::string accepted(faults.acceptedIdCode.begin(), faults.acceptedIdCode.end());
    if (accepted == values.idCode1) return "IdCode1";
    return accepted == values.idCode2 ? "IdCode2" : "accepted";
}

// Reads the options, not the model, so the list says what was asked for even if a fault was not
// acted out during the run.
std::vector<std::string> FaultsConfigured(const SimOptions& o)
{
    const ReaderFaults& f = o.reader.faults;
    const BootFaults& b = o.reader.bootFaults;
    std::vector<std::string> names;
    // Block and address faults test for >= 0, because 0 is a usable block or address and a
    // negative value means off. Counted faults test for > 0. So refuseEraseBlock = 0 is listed,
    // while loseChipReply = 0 is not.
    const std::pair<bool, const char*> flags[] = {
        {f.silent, "silent"},
        {f.dropFirstDousa, "noFirstDousa"},
        {f.noChipVersion, "noChipVersion"},
        {o.reader.model == kOtherModelText, "otherModel"},
        {b.noMatchAnswer, "noMatchAnswer"},
        {b.wrongMatchAnswer, "noE6"},
        {b.refuseDeviceSelection, "refuseDevice"},
        {b.refuseEraseBlock >= 0, "refuseEraseBlock"},
        {b.refuseProgramAddress >= 0, "refuseProgram"},
        {b.wrongCrc, "wrongCrc"},
        {b.idCodeRequired, "idCodeRequired"},
        {f.firstChipRestartUnanswered, "noFirstChipRestart"},
        {f.loseChipReply > 0, "loseChipReply"},
        {f.badChecksumReply > 0, "badChecksum"},
        {f.badCrcChipReply > 0, "badChipCrc"},
        {f.noiseBytes > 0, "noise"},
        {o.splitReplies, "split"},
        {o.hangupAfterReplies > 0, "hangup"},
    };
    for (const auto& [set, name] : flags)
        if (set) names.emplace_back(name);
    return names;
}

std::string AdapterJson(int latencyMs, const AdapterStats& a)
{
    char longest[32];
    // Converting to a double count of milliseconds keeps the fraction: a hold of 1500 microseconds
    // prints as 1.500. The text goes out unquoted as a JSON number, which relies on the C locale
    // using a decimal point.
    std::snprintf(longest, sizeof longest, "%.3f", std::chrono::duration<double, std::milli>(a.longestHold).count());
    return Object({Member("latencyMs", std::to_string(latencyMs)), Member("holds", std::to_string(a.holds)),
                   Member("heldBytes", std::to_string(a.heldBytes)),
                   Member("largestHoldBytes", std::to_string(a.largestHoldBytes)), Member("longestHoldMs", longest)});
}

}  // namespace

std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c > 0x7E) {
            // An escape takes six characters and the terminator, seven of the eight bytes.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string StateJson(const ReaderModel& model, const SimOptions& options, const LineStats& line)
{
    const ReaderFirmware& firmware = model.Firmware();
    const BootProgram& boot = model.Boot();
    // Read once, so that the decimal and hex members agree: 0x0A1F appears as 2591 and as
    // "0x0A1F".
    const uint16_t crc = boot.FlashCrc();
    char crcHex[8];
    std::snprintf(crcHex, sizeof crcHex, "0x%04X", crc);

    std::vector<std::string> readerCounts;
    for (const auto& [name, count] : firmware.Counts()) readerCounts.push_back(Member(name, std::to_string(count)));
    std::vector<std::string> idCodes;
    for (int tried : boot.IdCodesTried())
        idCodes.push_back(IdCodeName(tried, options.reader.installation, boot.Faults()));
    std::vector<std::string> modes;
    for (int mode : firmware.HandshakeModes()) modes.push_back(std::to_string(mode));
    // The firmware's faults come first, then those of the line. The two lists are joined without
    // sorting or removing duplicates.
    std::vector<std::string> injected = firmware.FaultsInjected();
    injected.insert(injected.end(), line.faultsInjected.begin(), line.faultsInjected.end());

    const auto& flash = model.Flash();
    const auto& chip = firmware.Chip().Memory();
    // The order here is the order of the keys in the output. Texts need JsonString, while numbers,
    // Bool results and nested objects go in bare; a new member must follow the same split.
    const std::vector<std::string> members = {
        Member("mode", JsonString(model.CurrentMode() == ReaderModel::Mode::Boot ? "boot" : "reader")),
        Member("listenBaud", std::to_string(model.ListenBaud())),
        Member("romVersion", JsonString(firmware.RomVersion())),
        Member("chipVersion", JsonString(firmware.ChipVersion())),
        Member("flash", Object({Member("crc", std::to_string(crc)), Member("crcHex", JsonString(crcHex)),
                                Member("sha256", JsonString(Sha256Hex(flash.data(), flash.size())))})),
        Member("chip", Object({Member("sha256", JsonString(Sha256Hex(chip.data(), chip.size()))),
                               Member("unlocked", Bool(firmware.Chip().Unlocked())),
                               Member("written", Bool(firmware.Chip().Written()))})),
        Member("counts",
               Object({Member("reader", Object(readerCounts)), Member("boot", BootCountsJson(boot.Counts()))})),
        Member("idCodesTried", List(idCodes, true)),
        Member("handshakeModes", List(modes, false)),
        Member("garbageBytes", std::to_string(model.GarbageBytes())),
        Member("strayBytes", std::to_string(model.StrayBytes())),
        Member("silencedBytes", std::to_string(model.SilencedBytes())),
        Member("noiseBytesSent", std::to_string(firmware.NoiseBytesSent())),
        Member("bootEntries", std::to_string(model.BootEntries())),
        Member("faultsConfigured", List(FaultsConfigured(options), true)),
        Member("faultsInjected", List(injected, true)),
        Member(
            "line",
            Object({Member("bytesIn", std::to_string(line.bytesIn)), Member("bytesOut", std::to_string(line.bytesOut)),
                    Member("replies", std::to_string(line.replies)), Member("hungUp", Bool(line.hungUp)),
                    Member("lastLineBaud", std::to_string(line.lastLineBaud)),
                    Member("replyLateUs", std::to_string(line.replyLateUs)),
                    Member("handovers", std::to_string(line.handovers)),
                    Member("turnaroundUs", std::to_string(line.turnaroundUs)),
                    Member("turnarounds", std::to_string(line.turnarounds)),
                    Member("firstInputEpochUs", std::to_string(line.firstInputEpochUs)),
                    Member("linkCreatedEpochMs", std::to_string(line.linkCreatedEpochMs)),
                    Member("firstByteEpochMs", std::to_string(line.firstByteEpochMs)),
                    Member("bytesWhileDisconnected", std::to_string(line.bytesWhileDisconnected)),
                    Member("connects", std::to_string(line.connects)),
                    Member("snapshots", std::to_string(line.snapshots)), Member("swaps", std::to_string(line.swaps))})),
        Member("adapter", AdapterJson(options.adapterLatencyMs, line.adapter)),
    };
    return Object(members) + "\n";
}

}  // namespace zel::sim
