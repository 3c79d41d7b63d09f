// Sends a file to a local FTP server and fetches it back through the
// frame's FTP link (UploadFtpFile, DownloadFtpFile: the worker thread, the
// progress, the window events between blocks), and prints the seconds of
// each: "upload S" and "download S".
// Usage: ftp_transfer_bench PORT USER PASSWORD FILE REMOTE COPY

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "arranger/model/core/services.h"
#include "arranger/shell/frame/online/ftp_link.h"
#include "arranger/shell/frame/program/shell_services.h"
#include "platform/ui/windows/application.h"

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s PORT USER PASSWORD FILE REMOTE COPY\n", argv[0]);
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    platform::EnsureUiApplication();
    // The program's services without a frame: no progress bar is shown.
    ShellServices services;
    InstallServices(&services);
    platform::net::FtpLogin login{"127.0.0.1", argv[2], argv[3],
                                  static_cast<uint16_t>(std::atoi(argv[1])), false};
    if (OpenFtpConnection(login) != 1)
        return 1;
    using clock = std::chrono::steady_clock;
    const auto a = clock::now();
    if (UploadFtpFile(argv[4], argv[5]) != kFtpDone)
        return 1;
    const auto b = clock::now();
    if (DownloadFtpFile(argv[5], argv[6]) != kFtpDone)
        return 1;
    const auto c = clock::now();
    std::printf("upload %.4f\ndownload %.4f\n", std::chrono::duration<double>(b - a).count(),
                std::chrono::duration<double>(c - b).count());
    CloseFtpConnection();
    return 0;
}
