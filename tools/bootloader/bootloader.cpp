// Stand-in for the controller's firmware loader, for development machines and tests.
//
//   bootloader -p DEVICE FIRMWARE
//
// Checks that DEVICE exists and FIRMWARE can be read, prints its progress on
// standard output and exits with 0 (1 when a check fails, 2 on a bad command line).
// Environment, for tests:
//   MAROVEX_BOOTLOADER_OUTPUT  print exactly this text in one write instead of the
//                              checks and the progress (empty: print nothing)
//   MAROVEX_BOOTLOADER_PIECE   write that output in pieces of this many bytes, with a
//                              short pause after each (a slow loader)
//   MAROVEX_BOOTLOADER_EXIT    exit status to end with (overrides the outcome)
//   MAROVEX_BOOTLOADER_PAUSE   after that output, stay silent this many milliseconds (a stuck loader)
//   MAROVEX_BOOTLOADER_HOLD    after that output, stay silent until this file exists or the parent
//                              process is gone (a loader held by the test)
//   MAROVEX_BOOTLOADER_CLOSE   when set, close standard output before the pause or the hold
//   MAROVEX_BOOTLOADER_ARGS    file that receives the arguments, one per line

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace {

void say(const std::string& text)
{
    // One write per message, so a reader sees each message arrive whole.
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (n <= 0)
            return;
        done += std::size_t(n);
    }
}

int finish(int status)
{
    if (const char* forced = std::getenv("MAROVEX_BOOTLOADER_EXIT"))
        return std::atoi(forced);
    return status;
}

int flash(const std::string& device, const std::string& firmware)
{
    struct stat deviceInfo;
    if (::stat(device.c_str(), &deviceInfo) != 0) {
        say("Cannot open device " + device + "\n");
        return 1;
    }
    std::ifstream image(firmware, std::ios::binary);
    if (!image) {
        say("Cannot read firmware file " + firmware + "\n");
        return 1;
    }
    std::string content((std::istreambuf_iterator<char>(image)), std::istreambuf_iterator<char>());
    say("Connected to " + device + "\n");
    say("Writing " + std::to_string(content.size()) + " bytes\n");
    for (int percent = 25; percent <= 100; percent += 25) {
        say("Progress " + std::to_string(percent) + " %\n");
        ::usleep(20000);
    }
    say("Firmware verified\n");
    return 0;
}

void stayQuiet()
{
    if (std::getenv("MAROVEX_BOOTLOADER_CLOSE"))
        ::close(STDOUT_FILENO);
    if (const char* pause = std::getenv("MAROVEX_BOOTLOADER_PAUSE"))
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(pause)));
    if (const char* hold = std::getenv("MAROVEX_BOOTLOADER_HOLD")) {
        // A test that failed before the release must not leave us behind: the hold also ends with our parent.
        const pid_t parent = ::getppid();
        struct stat released;
        while (::stat(hold, &released) != 0 && ::getppid() == parent)
            ::usleep(20000);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (const char* argsFile = std::getenv("MAROVEX_BOOTLOADER_ARGS")) {
        std::ofstream out(argsFile, std::ios::trunc);
        for (int i = 1; i < argc; ++i)
            out << argv[i] << '\n';
    }
    if (const char* output = std::getenv("MAROVEX_BOOTLOADER_OUTPUT")) {
        const char* piece = std::getenv("MAROVEX_BOOTLOADER_PIECE");
        const std::string text(output);
        const std::size_t size = piece ? std::size_t(std::max(1, std::atoi(piece))) : text.size() + 1;
        for (std::size_t done = 0; done < text.size(); done += size) {
            say(text.substr(done, size));
            if (piece)
                ::usleep(20000);
        }
        stayQuiet();
        return finish(0);
    }
    if (argc != 4 || std::strcmp(argv[1], "-p") != 0) {
        say("usage: bootloader -p DEVICE FIRMWARE\n");
        return finish(2);
    }
    return finish(flash(argv[2], argv[3]));
}
