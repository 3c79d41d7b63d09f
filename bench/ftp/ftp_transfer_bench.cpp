// Sends a file to a local FTP server and fetches it back through the
// program's FTP connection, block by block with the progress counted, and
// prints the seconds of each: "upload S" and "download S".
// Usage: ftp_transfer_bench PORT USER PASSWORD FILE REMOTE COPY

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/net/ftp_connection.h"

using platform::net::FtpConnection;
using platform::net::FtpStatus;

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s PORT USER PASSWORD FILE REMOTE COPY\n", argv[0]);
        return 2;
    }
    FtpConnection ftp;
    platform::net::FtpLogin login{"127.0.0.1", argv[2], argv[3],
                                  static_cast<uint16_t>(std::atoi(argv[1])), false};
    if (ftp.Connect(login) != FtpStatus::Ok)
        return 1;
    uint64_t steps = 0;
    auto count = [&](uint64_t, uint64_t) {
        ++steps;
        return true;
    };
    using clock = std::chrono::steady_clock;
    const auto a = clock::now();
    if (ftp.Upload(argv[4], argv[5], count) != FtpStatus::Ok)
        return 1;
    const auto b = clock::now();
    if (ftp.Download(argv[5], argv[6], count) != FtpStatus::Ok)
        return 1;
    const auto c = clock::now();
    std::printf("upload %.4f\ndownload %.4f\n", std::chrono::duration<double>(b - a).count(),
                std::chrono::duration<double>(c - b).count());
    return 0;
}
