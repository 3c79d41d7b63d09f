/*
 * Turns one listing of the installed plug-ins into the numbered entries behind the menu, and keeps
 * the settings, log and menu context around them. Start reads the settings and sets up the log
 * before it lists, because the listing already logs its steps and asks the profile which plug-ins
 * to hide. Two numberings meet here: an entry's position counts from 1, while its menu number is
 * one higher, since menu number 1 stands for no plug-in. Stop writes through the profile given to
 * Start, so that profile must live until then.
 */
#include "arranger/effects/plugins/plugin_host.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "arranger/model/core/error_report.h"

namespace {

// System filters that match the audio query but are no effects.
constexpr std::array<ClassId, 6> kExcluded{{
    {0x80, 0xcf, 0x08, 0x6a, 0x18, 0x0e, 0xcf, 0x11, 0xa2, 0x4d, 0x00, 0x20, 0xaf, 0xd7, 0x97,
     0x67},
    {0x42, 0x81, 0x2b, 0x02, 0x46, 0x09, 0xcf, 0x11, 0xbc, 0xb1, 0x44, 0x45, 0x53, 0x54, 0x00,
     0x00},
    {0x40, 0x8a, 0x38, 0xf8, 0xbb, 0xd5, 0xd0, 0x11, 0xbe, 0x5a, 0x00, 0x80, 0xc7, 0x06, 0x56,
     0x8e},
    {0x40, 0x65, 0xaf, 0x08, 0x21, 0x4f, 0xcf, 0x11, 0xaa, 0xcb, 0x00, 0x20, 0xaf, 0x0b, 0x99,
     0xa3},
    {0x60, 0x38, 0xb6, 0x52, 0x93, 0xdc, 0xce, 0x11, 0xa0, 0x99, 0x00, 0xaa, 0x00, 0x47, 0x9a,
     0x58},
    {0xa0, 0x07, 0x6b, 0xda, 0x5d, 0xab, 0xd0, 0x11, 0x9d, 0xd3, 0x00, 0xaa, 0x00, 0x6b, 0xa2,
     0xba},
}};

} // namespace

PlugInHost& ThePlugInHost() {
    static PlugInHost host;
    return host;
}

// The stored lambda and the host both keep a reference to the catalog, so it must outlive the
// host's use of it.
int32_t StartPlugInHostOn(PlugInHost& host, PlugInHostProfile& profile,
                          const platform::fx::PlugInCatalog& catalog, std::string logFolder) {
    host.SetCatalog(&catalog);
    return host.Start(
        profile,
        [&catalog] {
            return std::optional<PlugInListing>(
                PlugInListing{catalog.PlugIns(), catalog.Complete()});
        },
        std::move(logFolder));
}

int32_t PlugInHost::Start(PlugInHostProfile& profile, ListPlugIns list, std::string logFolder) {
    profile_ = &profile;
    list_ = std::move(list);
    logFolder_ = std::move(logFolder);
    const int32_t logging = profile.GetInt("Logging", 0);
    const int32_t imm = profile.GetInt("ImmObjectStart", 0);
    // Needs logFolder_ set already, as the log path is built from it here.
    SetLogging(logging == 1);
    immObjectStart_ = imm == 1 ? 1 : 0;
    LogText("COM initialization");
    LogResultCode(true, 0);
    EnumeratePlugIns();
    return 0;
}

int32_t PlugInHost::EnumeratePlugIns() {
    LogText("temporary Filtergraph CoGetClassObject");
    std::optional<PlugInListing> listing;
    if (list_)
        listing = list_();
    LogResultCode(listing.has_value(), listing ? 0 : 0x80004005u);
    LogText("temporary Filtergraph instanciation");
    LogResultCode(listing.has_value(), listing ? 0 : 0x80004005u);
    if (!listing) {
        MessageBoxStr("Could not get FilterMapper!");
        return 1;
    }
    // The question comes only for an incomplete listing; an answer of 0 is stored, so later starts
    // do not ask again.
    if (!listing->complete && profile_ && profile_->GetInt("IgnoreOldRuntime", 0) == 0 &&
        AskOkCancelId(kOldRuntimeText, kOldRuntimeInstall, kOldRuntimeIgnore) == 0)
        profile_->WriteInt("IgnoreOldRuntime", 1);
    int32_t number = 1;
    for (const auto& p : listing->plugIns) {
        if (std::find(kExcluded.begin(), kExcluded.end(), p.classId) != kExcluded.end())
            continue;
        // The shortened name is also the settings key: a non-zero value under it hides the
        // plug-in.
        const std::string name = p.name.substr(0, 127);
        if (profile_ && profile_->GetInt(name.c_str(), 0) != 0)
            continue;
        // Numbers are given after the filtering, so they have no gaps and number - 1 is the index
        // in entries_.
        entries_.push_back({name, p.classId, number});
        ++number;
    }
    // One more than the entries listed, as "no plug-in" counts too: three entries give 4, the
    // highest menu number.
    count_ = number;
    return 0;
}

int32_t PlugInHost::Stop() {
    if (profile_) {
        profile_->WriteInt("Logging", logging_ ? 1 : 0);
        profile_->WriteInt("ImmObjectStart", immObjectStart_);
    }
    snapshotSlots_[1].reset();
    snapshotSlots_[0].reset();
    LogText("COM uninitialization");
    LogResult(true);
    return 0;
}

const PlugInHost::Entry* PlugInHost::GetPlugIn(int32_t n) const {
    if (n < 1 || n > static_cast<int32_t>(entries_.size()))
        return nullptr;
    return &entries_[static_cast<size_t>(n - 1)];
}

// Gives the menu number, so index 0 yields 2. An empty id yields 1; with three entries an unlisted
// id yields 4, the same as the third entry.
int32_t PlugInHost::FindPlugInNumber(const ClassId& classId) const {
    if (classId == ClassId{})
        return 1;
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].classId == classId)
            return static_cast<int32_t>(i) + 2;
    return static_cast<int32_t>(entries_.size()) + 1;
}

std::shared_ptr<ChainSnapshot>* PlugInHost::SnapshotSlot(int32_t slot) {
    return slot == 1 || slot == 2 ? &snapshotSlots_[slot - 1] : nullptr;
}

// Looks the number up and compares the id at that position, which tells a real match from the
// fallback. Number 1 leads to position 0, which has no entry, so an empty id gives 0.
int32_t PlugInHost::ListedNumber(const ClassId& classId) const {
    const int32_t n = FindPlugInNumber(classId);
    const Entry* e = GetPlugIn(n - 1);
    return e && e->classId == classId ? n : 0;
}

void PlugInHost::SetLogging(bool on) {
    logging_ = on;
    if (!on)
        return;
    // Opening with "w" empties the file, so each switching on begins a new log.
    logPath_ = logFolder_ + "/AMLog.txt";
    if (std::FILE* f = std::fopen(logPath_.c_str(), "w"))
        std::fclose(f);
    else
        MessageBoxStr("PlugIn Logfile could not be opened!");
}

// Opens and closes the file for each piece, so text already logged is not lost if a later plug-in
// step crashes the program. No line end is added: LogText leaves the line open and the result call
// completes it.
int32_t PlugInHost::Append(const std::string& text) {
    if (!logging_)
        return 1;
    if (std::FILE* f = std::fopen(logPath_.c_str(), "a")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    return 0;
}

int32_t PlugInHost::LogText(const char* text) {
    return Append(text);
}

int32_t PlugInHost::LogResult(bool ok) {
    return Append(ok ? "...successful\n" : "...failed\n");
}

int32_t PlugInHost::LogResultCode(bool ok, uint64_t code) {
    char line[96];
    // The longest line is 32 characters of text, 16 hex digits and the line end, well within the
    // 96 bytes.
    std::snprintf(line, sizeof line,
                  ok ? "...successful, additional info: %" PRIx64 "\n"
                     : "...failed, error code: %" PRIx64 "\n",
                  code);
    return Append(line);
}

void PlugInHost::RegisterChain(PlugInChain* chain) {
    chains_.push_back(chain);
}

int32_t PlugInHost::UnregisterChain(PlugInChain* chain) {
    const auto it = std::find(chains_.begin(), chains_.end(), chain);
    if (it == chains_.end())
        return 1;
    chains_.erase(it);
    return 0;
}

// Keeps the address of the slot, not the chain in it, so a later menu choice can replace the
// chain; the slot must still exist then.
int32_t PlugInHost::SetMenuContext(PlugInChain** slot, int32_t value, int32_t kind) {
    if (kind != 0 && kind != 1)
        return static_cast<int32_t>(0x80004005u);
    menuSlot_ = slot;
    menuValue_ = value;
    menuKind_ = kind;
    return 0;
}

void PlugInHost::GetMenuContext(PlugInChain*** slot, int32_t* value, int32_t* kind) const {
    if (slot)
        *slot = menuSlot_;
    if (value)
        *value = menuValue_;
    if (kind)
        *kind = menuKind_;
}
