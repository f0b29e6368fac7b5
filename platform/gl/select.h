// The host's choice of device implementation, after --renderer.
#pragma once

#include <string>

// Makes the GL back end the active one for --renderer gl (`gl`), or the
// software one otherwise; where no GL context can be made, says why on
// standard error and stays with the software one. `headless`: no window will
// be shown. Call only while no screen is open.
void glHostSelectRenderer(bool gl, bool headless);
// --renderer auto: the GL back end where a graphics card's driver would draw,
// the software device otherwise (no render node, no context, or a GL driver
// that is itself software). Headless runs always take the software device:
// the files then hold the exact picture. The choice and its reason are kept
// for glHostChoice.
void glHostSelectAuto(bool headless);
// Why --renderer gl draws in software after all ("" when it does not).
std::string glHostFallback();
// What --renderer auto would choose for a window, and why, asked without
// choosing (for --version --verbose): the same rule as glHostSelectAuto.
std::string glHostAutoWouldChoose();
// What --renderer auto chose and why ("" when the renderer was named).
std::string glHostChoice();
// Whether a GL_RENDERER string names a driver that draws on the processor
// (llvmpipe, softpipe, swrast and the like), where the software device is faster.
bool glRendererIsSoftware(const std::string& name);
// True when the GL device is the active one (after glHostSelectRenderer).
bool glHostActive();
// For a window the GL device cannot draw into and whose frames cannot be shown
// otherwise (a compositor's): says why on standard error and makes the software
// device the active one. Call only before the device is started.
void glHostFallBackToSoftware(const std::string& why);
