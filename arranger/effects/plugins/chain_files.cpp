/*
 * Turns a plug-in chain into the bytes of a project chunk and back. The codec gives the project
 * reader and writer two functions that find the mixer slot by chunk id and call LoadPlugInChain or
 * SavePlugInChain. When a plug-in cannot be created on loading, the raw bytes from its record on
 * are kept in the chain's unreadRest, and saving appends them unchanged, so the project does not
 * lose it.
 */
#include "arranger/effects/plugins/chain_files.h"

#include <cstring>
#include <string>

#include "arranger/effects/plugins/plugin_chain.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/files/project/project_file_format.h"
#include "arranger/model/files/project/track_chunks.h"
#include "arranger/model/project/arrangement/projekt_info.h"

namespace {

void PutLe(std::vector<uint8_t>& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// At most 127 characters are copied into a zeroed buffer, so the field has a fixed size and a
// closing NUL.
void PutName(std::vector<uint8_t>& out, const char* text) {
    char name[kChainNameBytes] = {};
    std::strncpy(name, text, kChainNameBytes - 1);
    out.insert(out.end(), name, name + kChainNameBytes);
}

void** SlotOf(ProjektInfo* p, platform::FourCC id) {
    MixerBlock& mb = p->pi_Mixer;
    if (id == kChunkMdrx)
        return &mb.mb_MasterChain;
    if (id == kChunkQ1dx)
        return &mb.mb_Aux0Chain;
    if (id == kChunkQ2dx)
        return &mb.mb_Aux1Chain;
    return nullptr;
}

void LoadChunk(ProjektInfo* p, platform::FourCC id, const uint8_t* data, uint32_t size) {
    void** slot = SlotOf(p, id);
    if (!slot)
        return;
    auto** chain = reinterpret_cast<PlugInChain**>(slot);
    // The loader overwrites the slot with a new chain, so an old one must be deleted first or it
    // would leak and stay registered.
    if (*chain)
        DeleteChain(chain, 0);
    LoadPlugInChain(data, size, p, chain, 1, id == kChunkMdrx ? 2 : 3);
}

bool SaveChunk(ProjektInfo* p, platform::FourCC id, std::vector<uint8_t>& data) {
    void** slot = SlotOf(p, id);
    if (!slot || !*slot)
        return false;
    data = SavePlugInChain(static_cast<PlugInChain*>(*slot));
    return true;
}

const PlugInChainCodec kCodec{LoadChunk, SaveChunk};

} // namespace

std::vector<uint8_t> SavePlugInChain(PlugInChain* chain) {
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(chain->sizeEstimate) + chain->unreadRest.size());
    for (auto& node : chain->plugIns) {
        PutName(out, node->name);
        out.insert(out.end(), node->clsid.begin(), node->clsid.end());
        // A plug-in without a state is written with n = 0, which the reader
        // takes: it is not lost on a save.
        const std::string state = node->SaveState();
        PutLe(out, state.size(), 8);
        out.insert(out.end(), state.begin(), state.end());
    }
    // The kept bytes run to the end of the old chunk and bring along the end record it had, so
    // none is added after them.
    if (!chain->unreadRest.empty()) {
        out.insert(out.end(), chain->unreadRest.begin(), chain->unreadRest.end());
    } else {
        PutName(out, kChainEndText);
    }
    return out;
}

int32_t LoadPlugInChain(const uint8_t* data, uint32_t size, ProjektInfo* project,
                        PlugInChain** slot, int32_t kind, int32_t value) {
    CreatePlugInChain(slot, project, kind, value);
    PlugInChain* chain = *slot;
    PlugInHost& host = ThePlugInHost();
    uint32_t at = 0;
    while (true) {
        // Throughout the loop at stays at or below size, so the unsigned size - at cannot wrap
        // around.
        const uint32_t record = at;
        if (size - at < kChainNameBytes)
            return 0;
        // At most the record's 128 bytes are compared, up to the NUL.
        const auto* name = reinterpret_cast<const char*>(data + at);
        const size_t length = strnlen(name, kChainNameBytes);
        at += kChainNameBytes;
        if (length == std::strlen(kChainEndText) && std::memcmp(name, kChainEndText, length) == 0)
            return 1;
        if (size - at < 16)
            return 0;
        ClassId id;
        std::memcpy(id.data(), data + at, 16);
        at += 16;
        if (size - at < 8)
            return 0;
        uint64_t n = 0;
        for (int i = 7; i >= 0; --i)
            n = (n << 8) | data[at + uint32_t(i)];
        at += 8;
        // A size past the chunk's rest cannot be a state of this chunk.
        if (n > size - at)
            return 0;
        const int32_t number = host.ListedNumber(id);
        const bool listed = number >= 2;
        // The last node's number is before - 1, so the new node goes to the end; for an empty
        // chain that is -1.
        const int32_t before = static_cast<int32_t>(chain->plugIns.size());
        const platform::fx::PlugInInfo* info =
            listed && host.Catalog() ? host.Catalog()->Find(id) : nullptr;
        const bool conflict =
            info && platform::fx::LayoutOf(*info) == platform::fx::ChannelLayout::Conflict;
        if (!listed) {
            MessageBoxStr("Error instanciating the new filter!");
        } else if (conflict) {
            MessageBoxStr("PlugIn could not be connected with neighbours! In most common cases "
                          "this is a media type conflict!");
        }
        const std::string state(reinterpret_cast<const char*>(data + at), size_t(n));
        // The order of the tests matters: no insertion is tried for an unlisted or conflicting
        // plug-in. List number 5 is passed as index 3. On failure the rest is kept from the
        // record's name on, and the plug-ins after it are not tried.
        if (!listed || conflict || InsertPlugInFilter(chain, before - 1, number - 2, &state) != 0 ||
            static_cast<int32_t>(chain->plugIns.size()) == before) {
            chain->unreadRest.assign(data + record, data + size);
            return 0;
        }
        chain->menuNumber = number;
        chain->plugIns.back()->stateSize = n;
        at += static_cast<uint32_t>(n);
    }
}

void InstallPlugInChainCodec() {
    SetPlugInChainCodec(&kCodec);
}
