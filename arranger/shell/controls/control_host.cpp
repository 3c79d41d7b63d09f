/*
 * Provides the fallback host that TheControlHost returns until InstallControlHost sets another;
 * the installed pointer is only borrowed, so its object must outlive its use here.
 */
#include "arranger/shell/controls/control_host.h"

#include "libs/dib/dib.h"

namespace {
ControlHost g_noHost;
ControlHost* g_host = nullptr;
} // namespace

const CDIB* ControlHost::SkinImage(int) {
    return nullptr;
}

int ControlHost::LoadSkinBitmap(const char*, CDIB** image) {
    *image = new CDIB();
    return 0;
}

platform::LogFont ControlHost::ProgramFont() {
    return {};
}

ControlHost& TheControlHost() {
    return g_host ? *g_host : g_noHost;
}

ControlHost* InstallControlHost(ControlHost* host) {
    ControlHost* previous = g_host;
    g_host = host;
    return previous;
}
