/*
 * A listed plug-in is run here as one stereo library instance or a pair of mono ones. Create reads
 * the ports, allocates the buffers and connects them once, so Run only copies samples and control
 * values around the library's call. The control values sit in one atomic array that SetControl
 * writes and Run and SaveState read. Saved text and presets both go through Restore, whose port
 * values return by way of SetControl and reach the plug-in at the next Run. The instance borrows
 * the catalog's World, so the catalog must outlive it.
 */
#include "platform/fx/plugin_instance.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "platform/fx/lilv_world.h"

namespace platform::fx {

namespace {

constexpr const char* kLv2 = "http://lv2plug.in/ns/lv2core#";
constexpr const char* kAtomPort = "http://lv2plug.in/ns/ext/atom#AtomPort";
constexpr const char* kPortGroup = "http://lv2plug.in/ns/ext/port-groups#group";
constexpr const char* kLogarithmic = "http://lv2plug.in/ns/ext/port-props#logarithmic";
constexpr const char* kPreset = "http://lv2plug.in/ns/ext/presets#Preset";
constexpr const char* kLabel = "http://www.w3.org/2000/01/rdf-schema#label";
constexpr const char* kStateUri = "urn:brivio:plug-in-state";
// Must stay a multiple of eight: the buffers are made of 64-bit words, 1024 of them here, which
// gives atoms the 8-byte alignment they need.
constexpr size_t kAtomBytes = 8192;

std::string Lv2(const char* term) {
    return std::string(kLv2) + term;
}

// Messages from the plug-in are dropped, and 0 reports that nothing was printed. The functions
// exist so that the log feature has something to call.
int LogPrintf(LV2_Log_Handle, LV2_URID, const char*, ...) {
    return 0;
}

int LogVPrintf(LV2_Log_Handle, LV2_URID, const char*, va_list) {
    return 0;
}

// Copies the text and leaves the node with its owner, so a caller that owns the node still has to
// free it. A null node gives an empty string.
std::string StringOf(const LilvNode* node) {
    return node ? lilv_node_as_string(node) : std::string();
}

} // namespace

// Two in and two out run as one instance, one in and one out as two instances side by side.
// Anything else, such as one in and two out, is a conflict that Create refuses.
ChannelLayout LayoutOf(const PlugInInfo& info) {
    if (info.audioInputs == 2 && info.audioOutputs == 2)
        return ChannelLayout::Stereo;
    if (info.audioInputs == 1 && info.audioOutputs == 1)
        return ChannelLayout::PerChannel;
    return ChannelLayout::Conflict;
}

// One library instance with its port buffers, all sized at creation.
struct PlugInInstance::Channel {
    LilvInstance* instance = nullptr;
    // Indexed by port number, not by control number. The library holds the addresses of these
    // elements, so the vector must not be resized once the ports are connected.
    std::vector<float> portValues;     // one per port; control ports read theirs
    std::vector<uint32_t> controlPort; // port of each control
    std::vector<uint32_t> audioIn, audioOut;
    // Output k is at audioIn.size() + k, so with two inputs the first output buffer is audio[2].
    std::vector<std::vector<float>> audio; // in buffers, then out buffers
    // Memory for ports that are not audio, control or atom, so that these are connected too; Run
    // neither fills nor reads it.
    std::vector<std::vector<float>> scratch;
    // Entry i goes with atoms[i]; the two lists must grow together.
    std::vector<std::pair<uint32_t, bool>> atomPorts; // port, input
    std::vector<std::vector<uint64_t>> atoms;
    LV2_URID sequence = 0, chunk = 0;

    ~Channel() {
        // Create activates an instance after connecting it, so it is deactivated before being
        // freed. The pointer is still null when instantiation failed.
        if (instance) {
            lilv_instance_deactivate(instance);
            lilv_instance_free(instance);
        }
    }

    // Atom inputs are empty sequences, outputs offer their whole room.
    void ResetAtoms() {
        // Has to run before each call of the plug-in, because an output's header is overwritten
        // with what the plug-in wrote. The size leaves out the 8-byte atom header: an empty input
        // sequence says 8, just its body, and an output offers 8192 - 8 = 8184 bytes.
        for (size_t i = 0; i < atomPorts.size(); ++i) {
            auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(atoms[i].data());
            if (atomPorts[i].second) {
                seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
                seq->atom.type = sequence;
                seq->body.unit = 0;
                seq->body.pad = 0;
            } else {
                seq->atom.size = static_cast<uint32_t>(kAtomBytes - sizeof(LV2_Atom));
                seq->atom.type = chunk;
            }
        }
    }
};

// The option values and the feature list point at members of the same object, so a copy would
// still point into the original. Create, SaveState and Restore each build their own in place.
struct Features {
    // Four entries are filled below; the fifth stays zero and ends the array for the plug-in.
    LV2_Options_Option options[5]{};
    // The smallest block is 1 because the last slice in Run can be any length from one frame up.
    int32_t minBlock = 1, maxBlock = 0;
    float rate = 0;
    LV2_Log_Log log{nullptr, LogPrintf, LogVPrintf};
    LV2_Feature mapFeature{}, unmapFeature{}, optionsFeature{}, boundedFeature{}, logFeature{};
    const LV2_Feature* list[6]{};

    Features(PlugInCatalog::World& w, double sampleRate, int32_t frames) {
        rate = static_cast<float>(sampleRate);
        maxBlock = frames;
        const LV2_URID intType = w.Map(LV2_ATOM__Int);
        const LV2_URID floatType = w.Map(LV2_ATOM__Float);
        options[0] = {LV2_OPTIONS_INSTANCE, 0,       w.Map(LV2_BUF_SIZE__minBlockLength),
                      sizeof(int32_t),      intType, &minBlock};
        options[1] = {LV2_OPTIONS_INSTANCE, 0,       w.Map(LV2_BUF_SIZE__maxBlockLength),
                      sizeof(int32_t),      intType, &maxBlock};
        options[2] = {LV2_OPTIONS_INSTANCE, 0,       w.Map(LV2_BUF_SIZE__nominalBlockLength),
                      sizeof(int32_t),      intType, &maxBlock};
        options[3] = {
            LV2_OPTIONS_INSTANCE, 0,         w.Map("http://lv2plug.in/ns/lv2core#sampleRate"),
            sizeof(float),        floatType, &rate};
        mapFeature = {LV2_URID__map, &w.map};
        unmapFeature = {LV2_URID__unmap, &w.unmap};
        optionsFeature = {LV2_OPTIONS__options, options};
        boundedFeature = {LV2_BUF_SIZE__boundedBlockLength, nullptr};
        logFeature = {LV2_LOG__log, &log};
        const LV2_Feature* all[] = {&mapFeature,     &unmapFeature, &optionsFeature,
                                    &boundedFeature, &logFeature,   nullptr};
        // The terminating null is copied along, since the library walks the list until it meets
        // it.
        std::copy(std::begin(all), std::end(all), list);
    }
};

namespace {

// The nodes of the control ports' properties, looked up once per plug-in.
struct PortProperties {
    // Each Node frees its library node when this object goes, so it is built once in Create and
    // handed by reference to each port's reading.
    explicit PortProperties(LilvWorld* lw)
        : toggled{lilv_new_uri(lw, Lv2("toggled").c_str())}, integer{lilv_new_uri(
                                                                 lw, Lv2("integer").c_str())},
          logarithmic{lilv_new_uri(lw, kLogarithmic)}, group{lilv_new_uri(lw, kPortGroup)},
          label{lilv_new_uri(lw, kLabel)}, name{lilv_new_uri(lw, Lv2("name").c_str())} {}
    Node toggled, integer, logarithmic, group, label, name;
};

// A control input port with its range (missing bounds 0 to 1, a missing
// default at the minimum), properties, group and scale points.
ControlPort ReadControlPort(LilvWorld* lw, const LilvPlugin* plugin, const LilvPort* port,
                            uint32_t index, float minimum, float maximum, float defaultValue,
                            const PortProperties& n) {
    ControlPort c;
    c.index = index;
    c.symbol = StringOf(lilv_port_get_symbol(plugin, port));
    LilvNode* portName = lilv_port_get_name(plugin, port);
    c.name = StringOf(portName);
    // The port's name is a node of its own that must be freed, whereas the symbol above belongs to
    // the plug-in.
    lilv_node_free(portName);
    // The library reports a missing value as NaN. The minimum is settled first because the default
    // falls back to it: a range from -12 with no default starts at -12.
    c.minimum = std::isnan(minimum) ? 0.0f : minimum;
    c.maximum = std::isnan(maximum) ? 1.0f : maximum;
    c.defaultValue = std::isnan(defaultValue) ? c.minimum : defaultValue;
    c.toggled = lilv_port_has_property(plugin, port, n.toggled.node);
    c.integer = lilv_port_has_property(plugin, port, n.integer.node);
    c.logarithmic = lilv_port_has_property(plugin, port, n.logarithmic.node);
    if (LilvNodes* groups = lilv_port_get_value(plugin, port, n.group.node)) {
        // Only the first group counts. Its heading is the label, else the LV2 name, else the
        // group's URI, so a grouped control has text to show.
        if (lilv_nodes_size(groups) > 0) {
            const LilvNode* g = lilv_nodes_get_first(groups);
            c.group = StringOf(g);
            LilvNode* l = lilv_world_get(lw, g, n.label.node, nullptr);
            if (!l)
                l = lilv_world_get(lw, g, n.name.node, nullptr);
            c.groupLabel = l ? StringOf(l) : c.group;
            lilv_node_free(l);
        }
        lilv_nodes_free(groups);
    }
    if (LilvScalePoints* points = lilv_port_get_scale_points(plugin, port)) {
        LILV_FOREACH(scale_points, it, points) {
            const LilvScalePoint* p = lilv_scale_points_get(points, it);
            c.scalePoints.emplace_back(lilv_node_as_float(lilv_scale_point_get_value(p)),
                                       StringOf(lilv_scale_point_get_label(p)));
        }
        lilv_scale_points_free(points);
    }
    return c;
}

// The plug-in's presets, sorted by label (their URI without one).
void FindPresets(LilvWorld* lw, const LilvPlugin* plugin, std::vector<std::string>& labels,
                 std::vector<std::string>& uris) {
    Node presetClass{lilv_new_uri(lw, kPreset)};
    Node label{lilv_new_uri(lw, kLabel)};
    LilvNodes* presets = lilv_plugin_get_related(plugin, presetClass.node);
    if (presets == nullptr)
        return;
    std::vector<std::pair<std::string, std::string>> found;
    LILV_FOREACH(nodes, it, presets) {
        const LilvNode* preset = lilv_nodes_get(presets, it);
        // A preset's label may be in a file of its own, so that resource is loaded before the
        // label is asked for. ApplyPreset also depends on this load, as it builds its state from
        // the world's data.
        lilv_world_load_resource(lw, preset);
        LilvNode* l = lilv_world_get(lw, preset, label.node, nullptr);
        found.emplace_back(l ? StringOf(l) : StringOf(preset), StringOf(preset));
        lilv_node_free(l);
    }
    lilv_nodes_free(presets);
    // Sorting the pairs keeps each label with its URI and orders equal labels by URI. The two
    // output lists then share one index, which ApplyPreset takes.
    std::sort(found.begin(), found.end());
    for (auto& [l, u] : found) {
        labels.push_back(l);
        uris.push_back(u);
    }
}

} // namespace

// Returns null on failure, with the reason in error if the caller passed one; channels already
// built are released with the half-made object. Listing and layout are checked first, before
// anything is instantiated.
std::unique_ptr<PlugInInstance> PlugInInstance::Create(const PlugInCatalog& catalog,
                                                       const std::string& uri, double rate,
                                                       int32_t maxFrames, Error* error) {
    auto fail = [error](Error e) {
        if (error)
            *error = e;
        return nullptr;
    };
    if (error)
        *error = Error::None;
    const PlugInInfo* info = nullptr;
    for (const PlugInInfo& p : catalog.PlugIns())
        if (p.uri == uri)
            info = &p;
    PlugInCatalog::World& w = *catalog.world_;
    // The library is asked only for a plug-in on the catalog's list, so one that is installed but
    // was filtered out also ends as NotListed.
    const LilvPlugin* plugin = info ? w.Plugin(uri) : nullptr;
    if (!plugin)
        return fail(Error::NotListed);
    const ChannelLayout layout = LayoutOf(*info);
    if (layout == ChannelLayout::Conflict)
        return fail(Error::TypeConflict);

    std::unique_ptr<PlugInInstance> self(new PlugInInstance);
    self->world_ = &w;
    self->plugin_ = plugin;
    self->uri_ = uri;
    // At least one frame, because a limit of 0 would make Run's slices empty and its loop endless.
    self->maxFrames_ = std::max(maxFrames, 1);
    self->layout_ = layout;

    LilvWorld* lw = w.world;
    Node audioClass{lilv_new_uri(lw, Lv2("AudioPort").c_str())};
    Node controlClass{lilv_new_uri(lw, Lv2("ControlPort").c_str())};
    Node inputClass{lilv_new_uri(lw, Lv2("InputPort").c_str())};
    Node atomClass{lilv_new_uri(lw, kAtomPort)};

    const uint32_t ports = lilv_plugin_get_num_ports(plugin);
    std::vector<float> minimum(ports), maximum(ports), defaults(ports);
    lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), defaults.data());
    const PortProperties properties(lw);
    for (uint32_t i = 0; i < ports; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        // Only control inputs become controls, numbered in port order. Control outputs get a place
        // in portValues further down but cannot be set.
        if (lilv_port_is_a(plugin, port, controlClass.node) &&
            lilv_port_is_a(plugin, port, inputClass.node))
            self->controls_.push_back(ReadControlPort(lw, plugin, port, i, minimum[i], maximum[i],
                                                      defaults[i], properties));
    }
    // Atomics can be neither copied nor moved, so they live in an array allocated once the number
    // of controls is known.
    self->values_ = std::make_unique<std::atomic<float>[]>(self->controls_.size());
    for (size_t i = 0; i < self->controls_.size(); ++i)
        self->values_[i].store(self->controls_[i].defaultValue);

    Features features(w, rate, self->maxFrames_);
    const size_t frames = static_cast<size_t>(self->maxFrames_);
    // A mono plug-in gets two separate instances, so filter memory or delay lines of left and
    // right do not mix.
    const int channelCount = layout == ChannelLayout::Stereo ? 1 : 2;
    for (int ch = 0; ch < channelCount; ++ch) {
        auto c = std::make_unique<Channel>();
        c->instance = lilv_plugin_instantiate(plugin, rate, features.list);
        if (!c->instance)
            return fail(Error::Instantiation);
        c->sequence = w.Map(LV2_ATOM__Sequence);
        c->chunk = w.Map(LV2_ATOM__Chunk);
        c->portValues.assign(ports, 0.0f);
        // With audio on ports 0 and 1 and a gain on port 2, control 0 maps to port 2 and its value
        // is read from portValues[2].
        for (const ControlPort& cp : self->controls_)
            c->controlPort.push_back(cp.index);
        for (uint32_t i = 0; i < ports; ++i) {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
            const bool input = lilv_port_is_a(plugin, port, inputClass.node);
            if (lilv_port_is_a(plugin, port, audioClass.node)) {
                (input ? c->audioIn : c->audioOut).push_back(i);
            } else if (lilv_port_is_a(plugin, port, controlClass.node)) {
                // This value only matters for outputs, since Run writes the inputs' values before
                // the first call.
                c->portValues[i] = std::isnan(defaults[i]) ? 0.0f : defaults[i];
                lilv_instance_connect_port(c->instance, i, &c->portValues[i]);
            } else if (lilv_port_is_a(plugin, port, atomClass.node)) {
                c->atomPorts.emplace_back(i, input);
                // The outer vector may move its elements as it grows, but each inner vector keeps
                // its heap block, so an address connected earlier stays valid.
                c->atoms.emplace_back(kAtomBytes / sizeof(uint64_t), 0);
                lilv_instance_connect_port(c->instance, i, c->atoms.back().data());
            } else {
                c->scratch.emplace_back(frames, 0.0f);
                lilv_instance_connect_port(c->instance, i, c->scratch.back().data());
            }
        }
        for (size_t k = 0; k < c->audioIn.size() + c->audioOut.size(); ++k)
            c->audio.emplace_back(frames, 0.0f);
        for (size_t k = 0; k < c->audioIn.size(); ++k)
            lilv_instance_connect_port(c->instance, c->audioIn[k], c->audio[k].data());
        for (size_t k = 0; k < c->audioOut.size(); ++k)
            lilv_instance_connect_port(c->instance, c->audioOut[k],
                                       c->audio[c->audioIn.size() + k].data());
        // Comes last because the buffers must be connected before the plug-in can run.
        lilv_instance_activate(c->instance);
        self->channels_.push_back(std::move(c));
    }

    FindPresets(lw, plugin, self->presetLabels_, self->presetUris_);
    return self;
}

// Defined here, where Channel is a complete type, so that the channels and their library instances
// can be destroyed.
PlugInInstance::~PlugInInstance() = default;

// Works in place and splits long blocks: 1000 frames with a limit of 512 run as 512 and then 488.
// Control values are read again for each slice, so a change can take effect in the middle of a
// block.
void PlugInInstance::Run(float* left, float* right, int32_t frames) {
    float* io[2] = {left, right};
    for (int32_t done = 0; done < frames;) {
        const int32_t n = std::min(frames - done, maxFrames_);
        const size_t bytes = static_cast<size_t>(n) * sizeof(float);
        // The values are read once for all channels, so a control set
        // meanwhile cannot give the two channels of a block different ones.
        const Channel& first = *channels_.front();
        for (size_t i = 0; i < first.controlPort.size(); ++i)
            channels_.front()->portValues[first.controlPort[i]] =
                values_[i].load(std::memory_order_relaxed);
        for (size_t ch = 0; ch < channels_.size(); ++ch) {
            Channel& c = *channels_[ch];
            // Channel 0 already has its values; the second one copies them from there and does not
            // read the atomics again.
            for (size_t i = 0; ch > 0 && i < c.controlPort.size(); ++i)
                c.portValues[c.controlPort[i]] = first.portValues[first.controlPort[i]];
            c.ResetAtoms();
            // A stereo plug-in takes both channels, a mono one its own.
            for (size_t k = 0; k < c.audioIn.size(); ++k)
                std::memcpy(c.audio[k].data(), io[(ch + k) & 1] + done, bytes);
            // The inputs have been copied by now, so writing the outputs back over the same rows
            // is harmless. For a mono pair, channel 0 reads and writes only the left row and
            // channel 1 only the right; a stereo instance takes rows 0 and 1 through k.
            lilv_instance_run(c.instance, static_cast<uint32_t>(n));
            for (size_t k = 0; k < c.audioOut.size() && ch + k < 2; ++k)
                std::memcpy(io[ch + k] + done, c.audio[c.audioIn.size() + k].data(), bytes);
        }
        done += n;
    }
}

// The value is stored as given, without clamping to the port's range, and an unknown index is
// ignored. Relaxed order is enough because each control stands alone: two controls set together
// may reach the plug-in in different slices.
void PlugInInstance::SetControl(size_t i, float value) {
    if (i < controls_.size())
        values_[i].store(value, std::memory_order_relaxed);
}

float PlugInInstance::Control(size_t i) const {
    return i < controls_.size() ? values_[i].load(std::memory_order_relaxed) : 0.0f;
}

namespace {

// A snapshot of the controls in the order of Controls(). The library is given pointers into
// values, so it must be filled before the state is built and left alone until then.
struct ValueContext {
    const PlugInInstance* self;
    LV2_URID floatType;
    std::vector<float> values;
};

// Called back by the library with a port's symbol while it builds a state. An unknown symbol
// returns null with size and type 0.
const void* GetPortValue(const char* symbol, void* data, uint32_t* size, uint32_t* type) {
    auto* ctx = static_cast<ValueContext*>(data);
    const auto& controls = ctx->self->Controls();
    for (size_t i = 0; i < controls.size(); ++i)
        if (controls[i].symbol == symbol) {
            *size = sizeof(float);
            *type = ctx->floatType;
            return &ctx->values[i];
        }
    *size = 0;
    *type = 0;
    return nullptr;
}

struct SetContext {
    PlugInInstance* self;
    LV2_URID floatType, doubleType, intType;
};

// Called back during a restore for each stored port value. Type and size must both match before
// the bytes are copied; a double is narrowed to float and an integer converted. Any other type
// leaves the control as it is.
void SetPortValue(const char* symbol, void* data, const void* value, uint32_t size, uint32_t type) {
    auto* ctx = static_cast<SetContext*>(data);
    float v = 0;
    if (type == ctx->floatType && size == sizeof(float))
        std::memcpy(&v, value, sizeof v);
    else if (type == ctx->doubleType && size == sizeof(double)) {
        double d;
        std::memcpy(&d, value, sizeof d);
        v = static_cast<float>(d);
    } else if (type == ctx->intType && size == sizeof(int32_t)) {
        int32_t n;
        std::memcpy(&n, value, sizeof n);
        v = static_cast<float>(n);
    } else
        return;
    const auto& controls = ctx->self->Controls();
    for (size_t i = 0; i < controls.size(); ++i)
        if (controls[i].symbol == symbol)
            ctx->self->SetControl(i, v);
}

} // namespace

// The internal state is taken from the first channel alone, since both get the same control values
// and Restore applies one state to each. Port values come from the atomics through GetPortValue,
// so a control set since the last Run is included. An empty string means the library gave no
// state.
std::string PlugInInstance::SaveState() const {
    ValueContext ctx{this, world_->Map(LV2_ATOM__Float), {}};
    for (size_t i = 0; i < controls_.size(); ++i)
        ctx.values.push_back(Control(i));
    Features features(*world_, 0, maxFrames_);
    LilvState* state = lilv_state_new_from_instance(
        static_cast<const LilvPlugin*>(plugin_), channels_.front()->instance, &world_->map, nullptr,
        nullptr, nullptr, nullptr, GetPortValue, &ctx, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
        features.list);
    if (!state)
        return {};
    char* text = lilv_state_to_string(world_->world, &world_->map, &world_->unmap, state, kStateUri,
                                      nullptr);
    // Copied into a string first because the library's text has to be released with its own free
    // function.
    std::string out = text ? text : "";
    lilv_free(text);
    lilv_state_free(state);
    return out;
}

// Takes ownership of the state and frees it; a null one, from a failed load, returns false. It
// calls into the instances without a lock, so it must not overlap Run.
bool PlugInInstance::Restore(void* opaque) {
    auto* state = static_cast<LilvState*>(opaque);
    if (!state)
        return false;
    SetContext ctx{this, world_->Map(LV2_ATOM__Float), world_->Map(LV2_ATOM__Double),
                   world_->Map(LV2_ATOM__Int)};
    Features features(*world_, 0, maxFrames_);
    // Each instance needs the internal state for itself. The port values go to the shared array,
    // so the second pass just stores the same numbers again.
    for (auto& c : channels_)
        lilv_state_restore(state, c->instance, SetPortValue, &ctx, 0, features.list);
    lilv_state_free(state);
    return true;
}

bool PlugInInstance::RestoreState(const std::string& text) {
    if (text.empty())
        return false;
    return Restore(lilv_state_new_from_string(world_->world, &world_->map, text.c_str()));
}

// The index is the position in the sorted preset list, which can shift when presets are installed
// or removed. One past the end returns false and changes nothing.
bool PlugInInstance::ApplyPreset(size_t i) {
    if (i >= presetUris_.size())
        return false;
    Node preset{lilv_new_uri(world_->world, presetUris_[i].c_str())};
    return Restore(lilv_state_new_from_world(world_->world, &world_->map, preset.node));
}

} // namespace platform::fx
