// pmvxsim: plays the rig's controller board on the master side of a pseudo-terminal, so that the
// application (and its tests) can open the slave like the real USB serial port.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Goes to standard output for --help, and to standard error with exit status 2 when
// parseArguments() refuses the command line.
const char* const usageText =
    "usage: pmvxsim --link PATH [--log FILE] [--firmware TEXT] [--battery VOLTS]\n"
    "               [--settings LED,VIDEO_MS,TL_MS,TL_MIN[,E1]] [--clock SECONDS]\n"
    "               [--data FILE] [--generate N] [--event KIND@SECONDS[:novalues]]...\n"
    "               [--fault SPEC]... [--pace BAUD] [--seed N]\n"
    "events: with --generate, the datasets mark only these: KIND v (video start) or p (timelapse\n"
    "        photo) at controller time SECONDS, a record of its own after that second's dataset;\n"
    "        novalues gives it zeros, as a mark logged without a reading\n"
    "clock: the controller's unsigned 32-bit seconds since 1970 (it wraps after 2106-02-07)\n"
    "faults: burst, bytewise, badchecksum, noise=N, silent=CMD, stopafter=N, garbage,\n"
    "        hangup=CMD, fewfields=CMD (CMD without '$', or ALL),\n"
    "        badburst=COUNT@AFTER (the COUNT datasets after dataset AFTER go out with a bad checksum),\n"
    "        endafter=N (the dump ends with its end marker after N datasets, the count stays),\n"
    "        cutafter=N (the cable is pulled after the dump's first N datasets),\n"
    "        unusable=KIND:COUNT[@AFTER] (COUNT such lines in the dump after dataset AFTER,\n"
    "        1 by default; KIND: badchecksum, unrelated, short, nonnumeric, overlong, mixed)\n";

// Five values in the order of --settings. The last one fills in when --settings gives only four,
// and PMVXFACTORYSETTINGS brings back the whole list.
const std::vector<std::string> factorySettings = {"1", "5000", "1500", "30", "29"};

// A request is answered once it is complete; a line this long without a line feed is dropped.
const size_t maxRequestLength = 4096;

// Lines in the dump that no dataset reader may take: what a noisy or broken line brings.
const char* const unusableKinds[] = {"badchecksum", "unrelated", "short", "nonnumeric", "overlong"};

// One unusable= fault. Its lines go out when exactly "after" datasets have been sent, so 0 puts
// them before the first dataset.
struct UnusableLines {
    std::string kind; // one of unusableKinds, or "mixed" for each in turn
    long count = 0;
    long after = 1;
};

// One reply: a sentence body that send() frames, or a line that goes out as it is.
struct Reply {
    // Both constructors are implicit so that answer() can return braced lists of plain strings.
    // The const char* one is needed because a literal would otherwise take two user-defined
    // conversions, which C++ does not chain.
    Reply(std::string body) : text(std::move(body)) {}
    Reply(const char* body) : text(body) {}
    // Marks the line as already framed, so send() passes it on unchanged and a wrong or absent
    // checksum survives.
    static Reply raw(std::string line)
    {
        Reply reply(std::move(line));
        reply.framed = true;
        return reply;
    }
    std::string text;
    bool framed = false;
};

// Holds no dataset number: PMVXDUMP puts it in front from the position in the list, so numbers run
// from 1 without gaps.
struct Dataset {
    std::string fields; // FLAGS,TIMESTAMP,DEPTH,TEMP,HEADING,ROLL,PITCH,VALUE9
};

struct Faults {
    bool burst = false;
    bool bytewise = false;
    bool badChecksum = false;
    bool garbage = false;
    int noise = 0;
    // In the three limits -1 means off, because 0 is a limit of its own.
    long stopAfter = -1;
    long endAfter = -1;
    long cutAfter = -1;
    long badBurstCount = 0;
    long badBurstAfter = 0;
    std::set<std::string> silent;
    std::set<std::string> hangup;
    std::set<std::string> fewFields;
    std::vector<UnusableLines> unusable;
};

// A video start or timelapse photo the generated log marks at a chosen controller time.
struct ChosenEvent {
    char kind = 'p';
    long long time = 0;
    bool noValues = false;
};

// Defaults outside the useful range mean "not given": clock -1 takes the host's time, generate -1
// makes no datasets and baud 0 sends without pacing.
struct Options {
    std::string link;
    std::string logFile;
    std::string firmware = "MVX360 FW 2.4.1";
    std::string battery = "3.99";
    std::vector<std::string> settings = factorySettings;
    // Shortens only the settings reply; the list itself still holds five values.
    bool fourFieldSettings = false;
    long long clock = -1;
    std::string dataFile;
    long generate = -1;
    std::vector<ChosenEvent> events;
    long baud = 0;
    unsigned seed = 12345;
    Faults faults;
};

bool matches(const std::set<std::string>& commands, const std::string& command)
{
    return commands.count("ALL") > 0 || commands.count(command) > 0;
}

// Keeps empty fields: "a,,b" gives three parts, and an empty text gives one empty part. The result
// is therefore never empty, which handleLine() relies on when it takes fields[0].
std::vector<std::string> split(const std::string& text, char delimiter)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(delimiter, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// The number must reach the end of the text, so "12s" and "" are refused, as is a value out of
// range (errno). value may have been overwritten even when the result is false.
bool parseLong(const std::string& text, long long& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && end && *end == '\0';
}

// XOR of the bytes: "AB" gives 0x41 ^ 0x42 = 0x03, so frame() makes "$AB*03" and a line end of it.
// Reading the bytes as unsigned keeps those above 0x7F from being sign-extended.
unsigned checksumOf(const std::string& body)
{
    unsigned sum = 0;
    for (unsigned char c : body)
        sum ^= c;
    return sum & 0xFF;
}

// body is the text between '$' and '*'.
std::string frame(const std::string& body, bool corrupt)
{
    char tail[8];
    // XOR with a non-zero constant always changes the sum, so a corrupt frame can never be right
    // by chance: 03 becomes 59. It also stays within two hex digits.
    std::snprintf(tail, sizeof tail, "*%02X\r\n", checksumOf(body) ^ (corrupt ? 0x5Au : 0u));
    return "$" + body + tail;
}

std::string joinFields(const std::vector<std::string>& fields, size_t count)
{
    std::string text;
    for (size_t i = 0; i < count && i < fields.size(); ++i)
        text += (i ? "," : "") + fields[i];
    return text;
}

// The board's state and its side of the line, driven from one thread. main() calls loadDatasets()
// and openPty() once, then onReadable() and onWritable() as the descriptors and the pacing allow.
// A request runs from onReadable() through handleLine() and answer() to send(), which queues the
// framed lines in output; onWritable() drains that queue. Any of these calls may end in hangUp(),
// after which master is -1, so callers check it again before using the descriptor.
class Simulator {
public:
    explicit Simulator(const Options& options)
        : opt(options), settings(options.settings), startClock(options.clock), rng(options.seed)
    {
        // The clock is this start value plus the steady time since clockOrigin, so a change of the
        // host's clock does not shift it while the simulator runs.
        if (startClock < 0)
            startClock = static_cast<long long>(std::time(nullptr));
        clockOrigin = Clock::now();
        // A byte takes ten bits on the wire: start, eight data bits and stop. At 115200 baud that
        // is 86805 ns.
        if (opt.baud > 0)
            byteTime = std::chrono::nanoseconds(static_cast<long long>(10.0e9 / static_cast<double>(opt.baud)));
    }

    // Datasets from --data come first and generated ones are appended, so both options can be
    // combined. Lines of the file are taken as they are, without a check of their fields.
    bool loadDatasets()
    {
        if (!opt.dataFile.empty()) {
            std::ifstream in(opt.dataFile);
            if (!in) {
                std::fprintf(stderr, "pmvxsim: cannot read %s\n", opt.dataFile.c_str());
                return false;
            }
            std::string line;
            while (std::getline(in, line)) {
                // A carriage return left from a DOS file would otherwise end up in the middle of
                // the sentence.
                while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
                    line.pop_back();
                if (line.empty() || line[0] == '#')
                    continue;
                datasets.push_back({line});
            }
        }
        if (opt.generate > 0)
            generateDatasets(opt.generate);
        return true;
    }

    // Makes the link last, when the terminal is already raw, so that an application that waits for
    // the path never opens a half-prepared port.
    bool openPty()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
            std::perror("pmvxsim: pseudo-terminal");
            return false;
        }
        const char* slaveName = ptsname(master);
        if (!slaveName) {
            std::perror("pmvxsim: ptsname");
            return false;
        }
        // Holding the slave open keeps the master readable while the application has the port
        // closed (no EIO between two tasks), and lets us put the line into raw mode before it opens.
        slave = ::open(slaveName, O_RDWR | O_NOCTTY);
        if (slave < 0) {
            std::perror("pmvxsim: open slave");
            return false;
        }
        // In the default mode the terminal echoes its input, and the simulator would read its own
        // replies back as requests. Raw mode also leaves carriage returns and line feeds
        // untouched.
        termios tio{};
        if (tcgetattr(slave, &tio) == 0) {
            cfmakeraw(&tio);
            cfsetispeed(&tio, B115200);
            cfsetospeed(&tio, B115200);
            tcsetattr(slave, TCSANOW, &tio);
        }
        // onReadable() reads until nothing is left, and onWritable() expects EAGAIN on a full
        // buffer. With a blocking master both could stall the main loop.
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

        // Only a symbolic link is removed. Anything else at that path stays, symlink() then fails
        // and the start is given up.
        struct stat st {};
        if (lstat(opt.link.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            ::unlink(opt.link.c_str()); // a stale link of an earlier run
        if (symlink(slaveName, opt.link.c_str()) != 0) {
            std::fprintf(stderr, "pmvxsim: cannot create link %s: %s\n", opt.link.c_str(), std::strerror(errno));
            return false;
        }
        linked = true;
        return true;
    }

    // Does nothing unless openPty() made the link, so a path we did not create is left alone.
    // After a hang-up has removed it, the call at the end of main() has no effect.
    void removeLink()
    {
        if (linked)
            ::unlink(opt.link.c_str());
        linked = false;
    }

    bool hungUp() const { return master < 0; }
    int masterFd() const { return master; }
    bool wantsWrite() const { return !output.empty(); }

    // Time until the next paced write may go out, or -1 when nothing waits for time.
    long long nanosUntilWrite() const
    {
        if (output.empty())
            return -1;
        const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(nextWrite - Clock::now()).count();
        // A write already due gives 0, not a negative wait, and main() then asks for POLLOUT.
        // Without pacing or bytewise, nextWrite stays in the past, so the result is 0 whenever
        // output waits.
        return std::max<long long>(0, wait);
    }

    // Reads all that is there and handles each line as its line feed arrives. A request may come
    // in several pieces; the unfinished rest stays in request until the next call.
    void onReadable()
    {
        char buffer[4096];
        while (master >= 0) {
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0)
                return; // EAGAIN, or EIO while no slave is open
            // handleLine() can hang up in the middle of the buffer. The requests after that point
            // are then left unanswered.
            for (ssize_t i = 0; i < n && master >= 0; ++i) {
                const char c = buffer[i];
                if (c == '\n') {
                    if (!request.empty() && request.back() == '\r')
                        request.pop_back();
                    handleLine(request);
                    request.clear();
                } else if (request.size() < maxRequestLength) {
                    request += c;
                }
            }
        }
    }

    // Sends until the queue is empty, the next byte is not yet due or the terminal takes no more.
    // What remains stays at the front of output for the next call, so it can be called at any
    // time.
    void onWritable()
    {
        while (master >= 0 && !output.empty()) {
            const auto now = Clock::now();
            if (now < nextWrite)
                return;
            std::string& chunk = output.front();
            size_t allowed = chunk.size();
            if (byteTime.count() > 0) {
                // Credit for the time already passed, so that late wake-ups catch up instead of
                // stretching the wire time.
                const long long credit = (now - nextWrite) / byteTime + 1;
                // Woken 1 ms late at 115200 baud, credit is 1000000 / 86805 + 1 = 12 bytes. One
                // write takes at most 64; a larger backlog is worked off by further rounds of this
                // loop.
                allowed = std::min<size_t>(allowed, static_cast<size_t>(std::min<long long>(credit, 64)));
            }
            const ssize_t n = ::write(master, chunk.data(), allowed);
            if (n < 0) {
                // No room at the moment: the chunk is still whole in the queue and is tried again
                // later. On other errors the waiting output is thrown away.
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                    return;
                std::fprintf(stderr, "pmvxsim: write: %s\n", std::strerror(errno));
                output.clear();
                return;
            }
            bytesSent += static_cast<unsigned long long>(n);
            chunk.erase(0, static_cast<size_t>(n));
            // Counts from the planned time and by the bytes really written, not from now, so
            // delays do not add up over a long dump.
            if (byteTime.count() > 0)
                nextWrite += byteTime * n;
            if (chunk.empty()) {
                output.pop_front();
                // Each chunk is a single byte in this mode; the gap of at least 1 ms lets the
                // reader see the bytes arrive one at a time.
                if (opt.faults.bytewise)
                    nextWrite = std::max(nextWrite, Clock::now() + std::chrono::milliseconds(1));
            }
        }
        // Set by PMVXDUMP under cutafter. The queue must be empty first, because hangUp() discards
        // what still waits.
        if (master >= 0 && output.empty() && hangUpWhenSent) {
            // Give the lines a moment to reach the reader before the device goes away, as a cable pulled
            // after them would.
            usleep(200000);
            hangUp();
        }
    }

private:
    // The controller's clock is 32 bits of seconds: past 2106-02-07 it starts again at 0.
    long long clockNow() const
    {
        // The mask makes the wrap: one second after 4294967295 the clock reads 0.
        return (startClock + std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - clockOrigin).count()) &
               0xFFFFFFFFLL;
    }

    // Builds one record whose values follow from i alone, so they repeat from run to run. For i =
    // 50 the heading is 50 * 7.5 = 375, taken modulo 360 to 15.0, and the last field is 0.050.
    static std::string datasetFields(int flags, long long t, long i, bool noValues)
    {
        // Records within a logging period carry only the low 16 bits of their time.
        const long long stamp = (flags & 1) ? t : (t & 0xFFFF);
        char text[160];
        if (noValues)
            std::snprintf(text, sizeof text, "%d,%lld,0,0,0,0,0,0", flags, stamp);
        else
            std::snprintf(text, sizeof text, "%d,%lld,%.2f,%.2f,%.1f,%.1f,%.1f,%.3f", flags, stamp,
                          12.0 + 3.0 * std::sin(i / 40.0), 18.5 - 0.01 * (i % 100), std::fmod(i * 7.5, 360.0),
                          5.0 * std::sin(i / 9.0), 2.5 * std::cos(i / 13.0), 0.001 * i);
        return text;
    }

    // Makes one dataset a second, ending 61 s before the present clock: at clock 1714730472 a
    // count of 100 covers 1714730312 to 1714730411. It reads the clock the constructor has set.
    void generateDatasets(long count)
    {
        const long long base = clockNow() - count - 60;
        const bool chosen = !opt.events.empty();
        for (long i = 0; i < count; ++i) {
            const long long t = base + i;
            int flags = 0;
            // The first match wins: i = 150 also meets i % 7 == 3 but gets flag 1, and i = 38
            // meets both later tests and gets 2 + 8. Bit 8 marks a video start and bit 16 a photo.
            // With chosen events the two regular patterns are off, so only those events are
            // marked.
            if (i % 50 == 0) {
                flags = 1;
            } else if (!chosen && i % 7 == 3) {
                flags = 2 + 8;
            } else if (!chosen && i % 11 == 5) {
                flags = 2 + 16;
            }
            datasets.push_back({datasetFields(flags, t, i, false)});
            // An event adds a record of its own behind the dataset of the same second, so the
            // total grows beyond --generate. An event outside the generated seconds matches
            // nothing and adds none.
            for (const ChosenEvent& event : opt.events) {
                if (event.time == t)
                    datasets.push_back({datasetFields(event.kind == 'v' ? 2 + 8 : 2 + 16, t, i, event.noValues)});
            }
        }
    }

    // The file is opened at the first line and appended to. Flushing after each line lets a test
    // read the requests while the simulator still runs.
    void log(const std::string& line)
    {
        if (opt.logFile.empty())
            return;
        if (!logStream)
            logStream = std::fopen(opt.logFile.c_str(), "a");
        if (logStream) {
            std::fwrite(line.data(), 1, line.size(), logStream);
            std::fputc('\n', logStream);
            std::fflush(logStream);
        }
    }

    void handleLine(const std::string& line)
    {
        // Logged before any check, so damaged lines and those without '$' show up in the log too.
        log(line);
        const size_t dollar = line.find('$');
        if (dollar == std::string::npos)
            return;
        std::string body = line.substr(dollar + 1);
        const size_t star = body.find('*');
        // The checksum is optional: a request without '*' is accepted as it is.
        if (star != std::string::npos) {
            const std::string given = body.substr(star + 1);
            body.erase(star);
            char* end = nullptr;
            const unsigned long sum = std::strtoul(given.c_str(), &end, 16);
            // The test for empty is needed because strtoul() returns 0 for no digits, which would
            // pass as the sum of a body that XORs to 0. A blank after the digits is tolerated.
            if (given.empty() || (end && *end != '\0' && *end != ' ') || sum != checksumOf(body))
                return; // a damaged request is not acted upon
        }
        const std::vector<std::string> fields = split(body, ',');
        const std::string& command = fields[0];
        // Hangs up before answer(), so the request changes nothing.
        if (matches(opt.faults.hangup, command)) {
            hangUp();
            return;
        }
        // Runs even for a silent command: a silent PMVXFORMAT still clears the datasets, and only
        // the reply is held back.
        std::vector<Reply> replies = answer(command, fields);
        if (matches(opt.faults.silent, command))
            return;
        send(replies);
    }

    std::string settingsReply() const
    {
        const size_t count = opt.fourFieldSettings ? 4 : 5;
        return "PMVXSETTINGS," + joinFields(settings, count);
    }

    // Puts the controller's time in front: "PMVXMSG,1714730412,PMVXOFF,POWER OFF,".
    std::string message(const std::string& rest) const { return "PMVXMSG," + std::to_string(clockNow()) + "," + rest; }

    // One line of the given kind; number is the dataset it stands in for.
    static Reply unusableLine(const std::string& kind, size_t number)
    {
        const std::string n = std::to_string(number);
        // The fields are plausible, so the checksum alone gives this line away.
        if (kind == "badchecksum")
            return Reply::raw(frame("PMVXDATA," + n + ",0,4660,1.5,20.5,180,1,2,0,", true));
        if (kind == "unrelated")
            return Reply("PMVXTEMP,21.50,");
        if (kind == "short")
            return Reply("PMVXDATA," + n + ",0,4660");
        // The checksum is right here; a reader can refuse the line only by its fields.
        if (kind == "nonnumeric")
            return Reply("PMVXDATA,x" + n + ",flags,time,depth,temp,heading,roll,pitch,v9,");
        return Reply::raw("$PMVXDATA," + n + "," + std::string(6000, '7') + "\r\n"); // overlong
    }

    // Called with 0 before the first dataset and then after each one sent. The lines carry the
    // number of the dataset that follows. An "after" beyond the last dataset sent never matches,
    // and its lines do not appear.
    void addUnusableLines(std::vector<Reply>& replies, size_t datasetsSent) const
    {
        for (const UnusableLines& lines : opt.faults.unusable) {
            if (static_cast<size_t>(lines.after) != datasetsSent)
                continue;
            for (long i = 0; i < lines.count; ++i) {
                // "mixed" goes through the five kinds in order: a count of 7 gives each once, then
                // badchecksum and unrelated again.
                const std::string kind = lines.kind == "mixed" ? unusableKinds[i % 5] : lines.kind;
                replies.push_back(unusableLine(kind, datasetsSent + 1));
            }
        }
    }

    // Acts on a request and returns its replies.
    std::vector<Reply> answer(const std::string& command, const std::vector<std::string>& fields)
    {
        // fewfields shortens the reply only; the request itself is still carried out.
        const bool few = matches(opt.faults.fewFields, command);
        if (command == "PMVXGETSETTINGS")
            return {few ? "PMVXSETTINGS," + joinFields(settings, 2) : settingsReply()};
        if (command == "PMVXVER") {
            if (few)
                return {message("PMVXVER"), "PMVXBATTERY"};
            return {message("PMVXVER,," + opt.firmware), "PMVXBATTERY," + opt.battery + ","};
        }
        if (command == "PMVXSETSETTINGS") {
            // Changes only the fields given: "PMVXSETSETTINGS,1,4000" sets the first two and keeps
            // the other three. Fields beyond the fifth are ignored, and the values are not
            // checked.
            for (size_t i = 1; i < fields.size() && i <= settings.size(); ++i)
                settings[i - 1] = fields[i];
            return {few ? "PMVXSETTINGS," + joinFields(settings, 2) : settingsReply()};
        }
        if (command == "PMVXFACTORYSETTINGS") {
            settings = factorySettings;
            return {few ? "PMVXSETTINGS," + joinFields(settings, 2) : settingsReply()};
        }
        if (command == "PMVXSETRTC") {
            long long seconds = 0;
            // Both members must be set together, or the time elapsed since the old origin would be
            // added to the new value. Without a readable number the clock runs on, and the reply
            // reports it unchanged.
            if (fields.size() > 1 && parseLong(fields[1], seconds)) {
                startClock = seconds;
                clockOrigin = Clock::now();
            }
            const time_t now = static_cast<time_t>(clockNow());
            tm utc{};
            gmtime_r(&now, &utc);
            char text[96];
            if (few)
                std::snprintf(text, sizeof text, "PMVXCLOCK,%04d,%02d,%02d", utc.tm_year + 1900, utc.tm_mon + 1,
                              utc.tm_mday);
            else
                std::snprintf(text, sizeof text, "PMVXCLOCK,%04d,%02d,%02d,%02d,%02d,%02d,0,A,", utc.tm_year + 1900,
                              utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
            return {text};
        }
        if (command == "PMVXFORMAT") {
            datasets.clear();
            return {message(few ? "PMVXFORMAT" : "PMVXFORMAT,,COMPLETE")};
        }
        // Reports the full number of datasets, whatever limits the dump has.
        if (command == "PMVXNUMDUMP")
            return {few ? std::string("PMVXNUMDATA") : "PMVXNUMDATA," + std::to_string(datasets.size()) + ","};
        // Builds the whole dump at once; send() queues it and the pacing spreads it over time.
        // Damaged datasets keep their place and number, so a reader can tell which ones it lacks.
        if (command == "PMVXDUMP") {
            std::vector<Reply> replies;
            const Faults& f = opt.faults;
            size_t count = datasets.size();
            // The smallest limit wins when several are given; they differ only in how the dump
            // ends.
            for (const long limit : {f.stopAfter, f.endAfter, f.cutAfter}) {
                if (limit >= 0)
                    count = std::min(count, static_cast<size_t>(limit));
            }
            replies.reserve(count + 1);
            addUnusableLines(replies, 0);
            for (size_t i = 0; i < count; ++i) {
                const std::string body = "PMVXDATA," + std::to_string(i + 1) + "," + datasets[i].fields + ",";
                // badburst=3@10 damages i = 10 to 12, which are the datasets numbered 11 to 13.
                const bool broken =
                    static_cast<long>(i) >= f.badBurstAfter && static_cast<long>(i) < f.badBurstAfter + f.badBurstCount;
                if (few)
                    replies.emplace_back(std::string("PMVXDATA"));
                else if (broken)
                    replies.push_back(Reply::raw(frame(body, true)));
                else
                    replies.emplace_back(body);
                addUnusableLines(replies, i + 1);
            }
            // A cut dump has no end marker, and the line goes away once the rest is sent.
            // stopafter also leaves the marker out, even when its limit is above the number of
            // datasets. endafter keeps it.
            if (f.cutAfter >= 0)
                hangUpWhenSent = true;
            else if (f.stopAfter < 0)
                replies.emplace_back(message(few ? "PMVXDUMP" : "PMVXDUMP,,DATA END"));
            return replies;
        }
        if (command == "PMVXOFF")
            return {message(few ? "PMVXOFF" : "PMVXOFF,POWER OFF,")};
        if (command == "PMVXREBOOT")
            return {message(few ? "PMVXREBOOT" : "PMVXREBOOT,BOOT,")};
        return {}; // PMVXBEEP and unknown requests get no reply
    }

    std::string garbageLine()
    {
        std::string text;
        // Gives 3 to 42 bytes. They come from --seed, so the same requests in the same order bring
        // the same garbage.
        const int length = 3 + static_cast<int>(rng() % 40);
        for (int i = 0; i < length; ++i) {
            char c;
            // A line feed would split the line, and a '$' could start a sentence in it.
            do {
                c = static_cast<char>(rng() % 256);
            } while (c == '\n' || c == '$');
            text += c;
        }
        return text + "\r\n";
    }

    // Builds the complete list of lines first, noise and then replies, with garbage mixed in last,
    // and then queues it as the write mode asks. An empty list returns at once, so a request
    // without a reply brings no noise either.
    void send(const std::vector<Reply>& replies)
    {
        if (replies.empty())
            return;
        std::vector<std::string> framed;
        framed.reserve(size_t(std::max(opt.faults.noise, 0)) + replies.size());
        static const char* const noiseBodies[] = {"PMVXTEMP,21.50,", "GPZDA,120000.00,18,12,2026,00,00,",
                                                  "PMVXMSG,0,PMVXSTATUS,IDLE,"};
        // These lines have a right checksum and come ahead of the replies, so the reader must pick
        // its answer by name. noise=4 sends the three bodies and then the first again.
        for (int i = 0; i < opt.faults.noise; ++i)
            framed.push_back(frame(noiseBodies[i % 3], false));
        for (size_t i = 0; i < replies.size(); ++i) {
            if (replies[i].framed) {
                framed.push_back(replies[i].text);
                continue;
            }
            // The damaged copy goes before the good one and only for the first reply, so a reader
            // that skips it still gets its answer.
            if (i == 0 && opt.faults.badChecksum)
                framed.push_back(frame(replies[i].text, true));
            framed.push_back(frame(replies[i].text, false));
        }
        if (opt.faults.garbage) {
            std::vector<std::string> mixed;
            // Garbage goes before each line, the noise and the raw lines included.
            for (const std::string& s : framed) {
                mixed.push_back(garbageLine());
                mixed.push_back(s);
            }
            framed.swap(mixed);
        }

        // After an idle time nextWrite lies in the past, and onWritable() would count that time as
        // credit and send the reply faster than the line allows. While output still waits, the
        // running schedule is kept.
        if (output.empty() && byteTime.count() > 0)
            nextWrite = std::max(nextWrite, Clock::now());
        // The queue's division decides the writes: one byte each, everything in one piece, or one
        // line each. bytewise wins over burst when both are set.
        if (opt.faults.bytewise) {
            for (const std::string& s : framed)
                for (char c : s)
                    output.emplace_back(1, c);
        } else if (opt.faults.burst) {
            std::string all;
            for (const std::string& s : framed)
                all += s;
            output.push_back(all);
        } else {
            for (std::string& s : framed)
                output.push_back(std::move(s));
        }
        // Starts sending without waiting for the next poll. Under cutafter this can already hang
        // up, so master may be -1 on return.
        onWritable();
    }

    void hangUp()
    {
        ::close(master);
        // Our own slave must be closed as well, or the terminal would keep an open end here.
        if (slave >= 0)
            ::close(slave);
        master = slave = -1;
        // Leaves wantsWrite() false, so the main loop has nothing more to send. The process itself
        // lives on until a signal or the end of standard input.
        output.clear();
        removeLink(); // like pulling the adapter: the device is gone
    }

    Options opt;
    // The current values, which requests change; those in opt stay as given at the start.
    std::vector<std::string> settings;
    long long startClock;
    Clock::time_point clockOrigin;
    std::vector<Dataset> datasets;
    // One entry is meant for one write, and the front one may be partly sent. It must not be
    // changed while onWritable() holds its reference.
    std::deque<std::string> output;
    // The earliest time for the next byte when paced or bytewise.
    Clock::time_point nextWrite = Clock::now();
    std::chrono::nanoseconds byteTime{0};
    unsigned long long bytesSent = 0;
    std::string request;
    bool hangUpWhenSent = false;
    FILE* logStream = nullptr;
    int master = -1;
    int slave = -1;
    bool linked = false;
    // A small generator of our own, so a seed gives the same sequence whatever the standard
    // library. The arithmetic wraps at 32 bits on purpose.
    struct Lcg {
        explicit Lcg(unsigned seed) : state(seed) {}
        uint32_t operator()()
        {
            state = state * 1103515245u + 12345u;
            // The low bits of such a generator repeat after short periods, so the lowest eight are
            // dropped.
            return state >> 8;
        }
        uint32_t state;
    } rng;
};

// Global because a signal handler gets no other way to reach it.
int signalPipe[2] = {-1, -1};

// Does only what a handler may: write() is async-signal-safe. The byte stays in the pipe, so a
// signal just before ppoll() is not lost.
void onSignal(int)
{
    const char c = 1;
    // A failed write does no harm when the pipe is full, as the loop then already has a byte to
    // wake it.
    const ssize_t ignored = ::write(signalPipe[1], &c, 1);
    (void)ignored;
}

// COUNT@AFTER, both at least 0.
bool parseCountAfter(const std::string& value, long& count, long& after)
{
    // Writes to count and after only when both parts are good, so a refused value leaves the fault
    // as it was.
    const size_t at = value.find('@');
    long long c = 0;
    long long a = 0;
    if (at == std::string::npos || !parseLong(value.substr(0, at), c) || !parseLong(value.substr(at + 1), a) || c < 0 ||
        a < 0)
        return false;
    count = static_cast<long>(c);
    after = static_cast<long>(a);
    return true;
}

// KIND:COUNT[@AFTER]
bool addUnusable(Faults& faults, const std::string& value)
{
    const size_t colon = value.find(':');
    // Searches from the colon on. In "mixed:7@20" the colon is at 5 and the '@' at 7, so the count
    // is the one character between them; in "short:3" there is no '@', and after keeps its 1.
    const size_t at = value.find('@', colon == std::string::npos ? 0 : colon);
    if (colon == std::string::npos)
        return false;
    UnusableLines lines;
    lines.kind = value.substr(0, colon);
    const bool known = lines.kind == "mixed" || std::find(std::begin(unusableKinds), std::end(unusableKinds),
                                                          lines.kind) != std::end(unusableKinds);
    long long count = 0;
    long long after = 1;
    if (!known ||
        !parseLong(value.substr(colon + 1, at == std::string::npos ? std::string::npos : at - colon - 1), count) ||
        count < 0 || (at != std::string::npos && (!parseLong(value.substr(at + 1), after) || after < 0)))
        return false;
    lines.count = static_cast<long>(count);
    lines.after = static_cast<long>(after);
    faults.unusable.push_back(lines);
    return true;
}

// Can be called repeatedly: silent, hangup, fewfields and unusable collect their values, while for
// a number the last one holds. A missing number fails in parseLong() and the spec is refused.
bool addFault(Faults& faults, const std::string& spec)
{
    const size_t eq = spec.find('=');
    const std::string name = spec.substr(0, eq);
    std::string value = eq == std::string::npos ? std::string() : spec.substr(eq + 1);
    // Commands are compared without their '$', so "silent=$PMVXVER" means the same as
    // "silent=PMVXVER".
    if (!value.empty() && value[0] == '$')
        value.erase(0, 1);
    long long number = 0;
    // Plain switches take no value, so "burst=1" is refused.
    if (name == "burst" && eq == std::string::npos)
        faults.burst = true;
    else if (name == "bytewise" && eq == std::string::npos)
        faults.bytewise = true;
    else if (name == "badchecksum" && eq == std::string::npos)
        faults.badChecksum = true;
    else if (name == "garbage" && eq == std::string::npos)
        faults.garbage = true;
    else if (name == "noise" && parseLong(value, number) && number >= 0)
        faults.noise = static_cast<int>(number);
    else if (name == "stopafter" && parseLong(value, number) && number >= 0)
        faults.stopAfter = static_cast<long>(number);
    else if (name == "endafter" && parseLong(value, number) && number >= 0)
        faults.endAfter = static_cast<long>(number);
    else if (name == "cutafter" && parseLong(value, number) && number >= 0)
        faults.cutAfter = static_cast<long>(number);
    else if (name == "badburst")
        return parseCountAfter(value, faults.badBurstCount, faults.badBurstAfter);
    else if (name == "silent" && !value.empty())
        faults.silent.insert(value);
    else if (name == "hangup" && !value.empty())
        faults.hangup.insert(value);
    else if (name == "fewfields" && !value.empty())
        faults.fewFields.insert(value);
    else if (name == "unusable")
        return addUnusable(faults, value);
    else
        return false;
    return true;
}

// "v@1714730412" or "p@1714730412:novalues".
bool parseEvent(const std::string& text, std::vector<ChosenEvent>& events)
{
    ChosenEvent event;
    // The length comes first, since it guards the two characters looked at after it.
    if (text.size() < 3 || (text[0] != 'v' && text[0] != 'p') || text[1] != '@')
        return false;
    event.kind = text[0];
    std::string time = text.substr(2);
    const size_t colon = time.find(':');
    if (colon != std::string::npos) {
        if (time.substr(colon + 1) != "novalues")
            return false;
        event.noValues = true;
        time.erase(colon);
    }
    if (!parseLong(time, event.time))
        return false;
    events.push_back(event);
    return true;
}

// Reads the options from left to right in pairs of name and value; --help alone has no value and
// ends the program at once. A bad number fails the condition of its branch and falls through to
// "bad option". A single option given twice keeps its last value, while --event and --fault add
// up.
bool parseArguments(int argc, char** argv, Options& opt)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(usageText, stdout);
            std::exit(0);
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "pmvxsim: %s needs a value\n", arg.c_str());
            return false;
        }
        const std::string value = argv[++i];
        long long number = 0;
        if (arg == "--link") {
            opt.link = value;
        } else if (arg == "--log") {
            opt.logFile = value;
        } else if (arg == "--firmware") {
            opt.firmware = value;
        } else if (arg == "--battery") {
            opt.battery = value;
        } else if (arg == "--settings") {
            std::vector<std::string> values = split(value, ',');
            if (values.size() != 4 && values.size() != 5) {
                std::fprintf(stderr, "pmvxsim: --settings needs four or five values\n");
                return false;
            }
            opt.fourFieldSettings = values.size() == 4;
            // With the fifth value filled in the list always has five, and a later PMVXSETSETTINGS
            // can store all of them.
            if (values.size() == 4)
                values.push_back(factorySettings[4]);
            opt.settings = values;
        } else if (arg == "--clock" && parseLong(value, number)) {
            opt.clock = number;
        } else if (arg == "--data") {
            opt.dataFile = value;
        } else if (arg == "--generate" && parseLong(value, number) && number >= 0) {
            opt.generate = static_cast<long>(number);
        } else if (arg == "--event" && parseEvent(value, opt.events)) {
        } else if (arg == "--pace" && parseLong(value, number) && number > 0) {
            opt.baud = static_cast<long>(number);
        } else if (arg == "--seed" && parseLong(value, number)) {
            opt.seed = static_cast<unsigned>(number);
        } else if (arg == "--fault") {
            if (!addFault(opt.faults, value)) {
                std::fprintf(stderr, "pmvxsim: unknown fault %s\n", value.c_str());
                return false;
            }
        } else {
            std::fprintf(stderr, "pmvxsim: bad option %s %s\n", arg.c_str(), value.c_str());
            return false;
        }
    }
    if (opt.link.empty()) {
        std::fprintf(stderr, "pmvxsim: --link PATH is required\n");
        return false;
    }
    return true;
}

} // namespace

// Returns 2 for a bad command line, 1 when the start fails and 0 after a normal end. One loop
// waits for signals, standard input and the terminal together; only the first two end it in normal
// running, while a hang-up merely takes the terminal out of the list.
int main(int argc, char** argv)
{
    Options opt;
    if (!parseArguments(argc, argv, opt)) {
        std::fputs(usageText, stderr);
        return 2;
    }
    // The pipe must exist before the handlers are installed, because they write to it. Its write
    // end does not block, so a handler cannot get stuck on a full pipe.
    if (pipe(signalPipe) != 0)
        return 1;
    fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    // A write to a closed pipe now returns an error instead of ending the process before the link
    // is removed.
    std::signal(SIGPIPE, SIG_IGN);

    Simulator sim(opt);
    // The datasets come first, so an unreadable file is reported before any link appears.
    if (!sim.loadDatasets() || !sim.openPty()) {
        sim.removeLink();
        return 1;
    }

    // Only a pipe or socket on stdin ties our life to the caller's: started in the background
    // of a script, stdin is /dev/null and must not end the simulator at once.
    struct stat in {};
    const bool watchStdin = fstat(STDIN_FILENO, &in) == 0 && (S_ISFIFO(in.st_mode) || S_ISSOCK(in.st_mode));

    // Printed once the link exists, so the caller can wait for this line before it opens the port.
    // Without the flush it would sit in the buffer when standard output is a pipe.
    std::printf("READY %s\n", opt.link.c_str());
    std::fflush(stdout);

    bool running = true;
    while (running) {
        pollfd fds[3];
        nfds_t count = 0;
        // The signal pipe always has index 0. The other two may be absent, so their places are
        // kept in variables, with -1 for none.
        fds[count++] = {signalPipe[0], POLLIN, 0};
        int stdinIndex = -1;
        if (watchStdin) {
            stdinIndex = static_cast<int>(count);
            fds[count++] = {STDIN_FILENO, POLLIN, 0};
        }
        int masterIndex = -1;
        long long waitNanos = -1;
        if (!sim.hungUp()) {
            masterIndex = static_cast<int>(count);
            short events = POLLIN;
            if (sim.wantsWrite()) {
                waitNanos = sim.nanosUntilWrite();
                // POLLOUT is asked for only when a write is due. The terminal is mostly writable,
                // so asking earlier would end each wait at once and keep the loop spinning.
                if (waitNanos == 0)
                    events |= POLLOUT;
            }
            fds[count++] = {sim.masterFd(), events, 0};
        }
        timespec timeout{};
        timespec* timeoutPtr = nullptr;
        // A timeout is set only while a paced write waits; otherwise ppoll() sleeps until a
        // descriptor wakes it. It counts in nanoseconds, whereas poll() has milliseconds, far more
        // than the 87 microseconds of a byte at 115200 baud.
        if (waitNanos > 0) {
            timeout.tv_sec = static_cast<time_t>(waitNanos / 1000000000LL);
            timeout.tv_nsec = static_cast<long>(waitNanos % 1000000000LL);
            timeoutPtr = &timeout;
        }
        const int ready = ppoll(fds, count, timeoutPtr, nullptr);
        if (ready < 0) {
            // A signal broke the wait; its byte is in the pipe by now and ends the loop in the
            // next round.
            if (errno == EINTR)
                continue;
            std::perror("pmvxsim: poll");
            break;
        }
        if (fds[0].revents)
            running = false;
        if (stdinIndex >= 0 && fds[stdinIndex].revents) {
            char buffer[256];
            // What the caller writes is read and dropped. Only the end of the stream, when the
            // caller closes it or is gone, or a read error stops the simulator.
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0)
                running = false;
        }
        if (running && masterIndex >= 0) {
            const short revents = fds[masterIndex].revents;
            if (revents & POLLIN)
                sim.onReadable();
            // Not tied to POLLOUT, because a timeout returns without any event; onWritable()
            // checks the time itself. Requests are read first, and one of them may have hung up,
            // hence the second look at hungUp().
            if (!sim.hungUp() && sim.wantsWrite())
                sim.onWritable();
            // POLLHUP on the master means no slave is open: keep going, but do not spin on it.
            if ((revents & POLLHUP) && !(revents & POLLIN) && !sim.wantsWrite())
                usleep(2000);
        }
    }
    sim.removeLink();
    return 0;
}
