#pragma once

// Answers of sox and soxi about a file, for tests that check what the
// program wrote against the tools' reading of it.

#include <cstdio>
#include <cstdlib>
#include <string>

// Everything the command printed on either stream.
inline std::string CommandOutput(const std::string& command) {
    std::string out;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        out += buffer;
    pclose(pipe);
    return out;
}

// The number after the label in the tool's output, NaN when missing.
inline double LabelledNumber(const std::string& output, const std::string& label) {
    const size_t at = output.find(label);
    if (at == std::string::npos)
        return std::strtod("nan", nullptr);
    size_t p = at + label.size();
    while (p < output.size() && (output[p] == ':' || output[p] == ' '))
        ++p;
    return std::strtod(output.c_str() + p, nullptr);
}

inline long SoxiSamples(const std::string& path) {
    return std::strtol(CommandOutput("soxi -s '" + path + "'").c_str(), nullptr, 10);
}

inline double RoughFrequency(const std::string& path) {
    return LabelledNumber(CommandOutput("sox '" + path + "' -n stat"), "Rough   frequency");
}

inline double PeakLevelDb(const std::string& path) {
    return LabelledNumber(CommandOutput("sox '" + path + "' -n stats"), "Pk lev dB");
}
