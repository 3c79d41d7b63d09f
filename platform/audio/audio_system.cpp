/*
 * Turns a text choice into a sound backend, with the null device standing in when the choice
 * cannot be met. ResolveAudioChoice picks the text, CreateAudioBackend matches it, and
 * AttachAudioInput can then give the result an input file. Notices stay in Windows-1252 for the
 * caller and are converted to UTF-8 on the way to standard error.
 */
#include "platform/audio/audio_system.h"

#include "platform/audio/null_backend.h"
#include "platform/audio/rtaudio_backend.h"
#include "platform/core/codepage.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {

std::string Lower(std::string s) {
    for (char& c : s) {
        // tolower is undefined for negative values other than EOF, and accented Windows-1252
        // letters are negative where char is signed, hence the cast.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) {
        return {};
    }
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// The notice is a Windows-1252 text; the terminal takes UTF-8.
void PrintOnce(const std::string& text) {
    static std::atomic<bool> printed{false};
    // exchange returns the old value, so even with several threads exactly one caller sees false
    // and prints.
    if (printed.exchange(true)) {
        return;
    }
    std::fprintf(stderr, "%s\n", Utf8FromCp1252(text).c_str());
}

std::unique_ptr<AudioBackend> NullStandIn(const std::string& text, std::string& notice) {
    notice = text;
    PrintOnce(notice);
    return std::make_unique<NullAudioBackend>(SystemClock(), true);
}

} // namespace

std::string ResolveAudioChoice(const std::string& profileValue, const char* envName) {
    if (envName) {
        if (const char* env = std::getenv(envName); env && *env) {
            // A variable holding just blanks passes the test above and gives an empty text, which
            // CreateAudioBackend treats as auto.
            return Trim(Cp1252FromUtf8(env));
        }
    }
    const std::string value = Trim(profileValue);
    return value.empty() ? "auto" : value;
}

std::unique_ptr<AudioBackend> CreateAudioBackend(const std::string& choice, std::string& notice) {
    notice.clear();
    const std::string text = Trim(choice);
    const std::string name = Lower(text);
    const std::string cont = " Le programme continue sans sortie son.";
    if (name.rfind("file:", 0) == 0) {
        // Cut from text, not from the lowered name, so the path keeps its case; 5 is the length of
        // "file:".
        const std::string path = text.substr(5);
        if (path.empty()) {
            return NullStandIn(
                "Le syst\xE8me audio \"file:\" demande le nom d'un fichier WAVE." + cont, notice);
        }
        return std::make_unique<FileAudioBackend>(path, SystemClock(), true);
    }
    if (name == "null") {
        return std::make_unique<NullAudioBackend>(SystemClock(), true);
    }
    std::string error;
    if (name == "auto" || name.empty()) {
        if (auto backend = CreateRtAudioBackend("", error)) {
            return backend;
        }
        return NullStandIn("Aucun p\xE9riph\xE9rique audio n'a \xE9t\xE9 trouv\xE9." + cont,
                           notice);
    }
    if (name == "alsa" || name == "pulse" || name == "jack") {
        if (auto backend = CreateRtAudioBackend(name, error)) {
            return backend;
        }
        // Unlike auto, a system asked for by name puts the reason from error into the notice.
        return NullStandIn("Le syst\xE8me audio \"" + name + "\" n'est pas disponible (" + error +
                               ")." + cont,
                           notice);
    }
    return NullStandIn("Le syst\xE8me audio \"" + text +
                           "\" est inconnu (auto, alsa, pulse, jack, null ou file:CHEMIN)." + cont,
                       notice);
}

void AttachAudioInput(AudioBackend& backend, const std::string& choice, std::string& notice) {
    notice.clear();
    const std::string text = Trim(choice);
    if (text.empty()) {
        return;
    }
    // Null when the backend is neither a NullAudioBackend nor derived from it; the second branch
    // below then refuses the input.
    auto* stand = dynamic_cast<NullAudioBackend*>(&backend);
    // A size of 5 is the bare prefix with no path after it.
    if (Lower(text).rfind("file:", 0) != 0 || text.size() == 5) {
        notice = "L'entr\xE9"
                 "e audio \"" +
                 text + "\" est inconnue (file:CHEMIN d'un fichier WAVE).";
    } else if (stand == nullptr) {
        notice = "L'entr\xE9"
                 "e audio \"" +
                 text + "\" ne va qu'avec le syst\xE8me audio null ou file:CHEMIN.";
    } else if (std::string reason; !stand->setInputFile(text.substr(5), reason)) {
        notice = reason;
    }
    if (!notice.empty()) {
        // Does not go through PrintOnce, so it appears even after a fallback text has used up that
        // single print.
        std::fprintf(stderr, "%s\n", Utf8FromCp1252(notice).c_str());
    }
}

} // namespace platform
