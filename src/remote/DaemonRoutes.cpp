#include "DaemonRoutes.h"

#include "Daemon.h"

namespace {

using enum RouteMethod;
using enum RouteLane;

constexpr qint64 plainBody = Daemon::maxBodyBytes;
// POST /property carries the whole machine snapshot, vision templates included.
constexpr qint64 snapshotBody = 32 * 1024 * 1024;

} // namespace

// A family that is not built yet has nullptr in place of its handlers; its issue puts
// the handler in the row.
// clang-format off
const std::array<Route, 85> daemonRoutes{{
    { 1, Any,  "/auth", "static", nullptr, Inline, plainBody},
    { 2, Any,  "/", "static", nullptr, Inline, plainBody},
    { 3, Any,  "/favicon.ico", "static", nullptr, Inline, plainBody},
    { 4, Any,  "/jquery-3.7.1.min.js", "static", nullptr, Inline, plainBody},
    { 5, Any,  "/query/about", "query", nullptr, Inline, plainBody},
    { 6, Any,  "/query/sys", "query", nullptr, Inline, plainBody},
    { 7, Post, "/logging/set_filter_rules", "logging", nullptr, Inline, plainBody},
    { 8, Post, "/action/hard_reset", "reset", &ResetRoutes::hardReset, Waiting, plainBody},
    { 9, Post, "/action/soft_reset", "reset", &ResetRoutes::softReset, Waiting, plainBody},
    {10, Post, "/window/show/<arg>", "windows", nullptr, Inline, plainBody},
    {11, Post, "/window/hide/<arg>", "windows", nullptr, Inline, plainBody},
    {12, Post, "/page/switch/<arg>", "windows", nullptr, Inline, plainBody},
    {13, Get,  "/property", "query", nullptr, Waiting, plainBody},
    {14, Post, "/property", "query", nullptr, Waiting, snapshotBody},
    {15, Any,  "/query/property", "query", nullptr, Waiting, plainBody},
    {16, Any,  "/query/property/config", "query", nullptr, Inline, plainBody},
    {17, Any,  "/query/property/option", "query", nullptr, Inline, plainBody},
    {18, Any,  "/query/property/devices", "query", nullptr, Waiting, plainBody},
    {19, Any,  "/query/property/ios", "query", nullptr, Waiting, plainBody},
    {20, Any,  "/query/property/tray_m", "query", nullptr, Waiting, plainBody},
    {21, Any,  "/query/property/tray_a", "query", nullptr, Waiting, plainBody},
    {22, Any,  "/query/property/tray_ng", "query", nullptr, Waiting, plainBody},
    {23, Any,  "/query/property/reel_in1", "query", nullptr, Waiting, plainBody},
    {24, Any,  "/query/property/reel_in2", "query", nullptr, Waiting, plainBody},
    {25, Any,  "/query/property/reel_out", "query", nullptr, Waiting, plainBody},
    {26, Any,  "/query/property/tube_in", "query", nullptr, Waiting, plainBody},
    {27, Any,  "/query/property/tube_out", "query", nullptr, Waiting, plainBody},
    {28, Post, "/project", "records", nullptr, Waiting, plainBody},
    {29, Post, "/session", "records", nullptr, Waiting, plainBody},
    {30, Post, "/job", "records", nullptr, Waiting, plainBody},
    {31, Get,  "/job", "records", nullptr, Inline, plainBody},
    {32, Post, "/conv", "records", nullptr, Inline, plainBody},
    {33, Get,  "/conv", "records", nullptr, Inline, plainBody},
    {34, Get,  "/project", "records", nullptr, Inline, plainBody},
    {35, Get,  "/session", "records", nullptr, Inline, plainBody},
    {36, Get,  "/jobs", "records", nullptr, Inline, plainBody},
    {37, Get,  "/sessions", "records", nullptr, Inline, plainBody},
    {38, Get,  "/projects", "records", nullptr, Inline, plainBody},
    {39, Post, "/start/auto_conv", "run", &RunRoutes::startAutoConv, Inline, plainBody},
    {40, Post, "/start/auto_prog", "run", &RunRoutes::startAutoProg, Inline, plainBody},
    {41, Post, "/start/auto_clear", "run", &RunRoutes::startAutoClear, Inline, plainBody},
    {42, Post, "/start/auto_reload", "run", &RunRoutes::startAutoReload, Inline, plainBody},
    {43, Post, "/start/auto_vision", "run", &RunRoutes::startAutoVision, Inline, plainBody},
    {44, Get,  "/stop", "run", &RunRoutes::stop, Inline, plainBody},
    {45, Get,  "/halt", "run", &RunRoutes::halt, Inline, plainBody},
    {46, Get,  "/active_id", "run", &RunRoutes::activeId, Inline, plainBody},
    {47, Get,  "/active_threads", "run", &RunRoutes::activeThreads, Inline, plainBody},
    {48, Get,  "/machine/conf", "units", nullptr, Waiting, plainBody},
    {49, Get,  "/machine/quantity", "units", nullptr, Waiting, plainBody},
    {50, Get,  "/machine/is_empty", "units", nullptr, Waiting, plainBody},
    {51, Get,  "/machine/ready_to_run", "units", nullptr, Waiting, plainBody},
    {52, Get,  "/machine/status", "units", nullptr, Waiting, plainBody},
    {53, Get,  "/machine/terminate", "units", nullptr, Waiting, plainBody},
    {54, Get,  "/machine/op_info", "units", nullptr, Waiting, plainBody},
    {55, Get,  "/machine/hw_info", "units", nullptr, Waiting, plainBody},
    {56, Post, "/machine/disable", "units", nullptr, Inline, plainBody},
    {57, Post, "/machine/enable", "units", nullptr, Inline, plainBody},
    {58, Post, "/socket/disable", "units", nullptr, Inline, plainBody},
    {59, Post, "/socket/enable", "units", nullptr, Inline, plainBody},
    {60, Post, "/nozzle/disable", "units", nullptr, Inline, plainBody},
    {61, Post, "/nozzle/enable", "units", nullptr, Inline, plainBody},
    {62, Post, "/options", "options", nullptr, Waiting, plainBody},
    {63, Get,  "/options", "options", nullptr, Inline, plainBody},
    {64, Get,  "/option/<arg>", "options", nullptr, Inline, plainBody},
    {65, Post, "/option", "options", nullptr, Waiting, plainBody},
    {66, Get,  "/option", "options", nullptr, Inline, plainBody},
    {67, Get,  "/io", "options", nullptr, Inline, plainBody},
    {68, Post, "/io", "options", nullptr, Waiting, plainBody},
    {69, Get,  "/io/inputs", "options", nullptr, Inline, plainBody},
    {70, Get,  "/io/outputs", "options", nullptr, Inline, plainBody},
    {71, Get,  "/io/aux", "options", nullptr, Inline, plainBody},
    {72, Get,  "/io/ng", "options", nullptr, Inline, plainBody},
    {73, Post, "/autoprog", "run", &RunRoutes::autoProg, Inline, plainBody},
    {74, Post, "/autoprog/start", "run", &RunRoutes::autoProgStart, Inline, plainBody},
    {75, Post, "/autoconv", "run", &RunRoutes::autoConv, Inline, plainBody},
    {76, Post, "/autoconv/start", "run", &RunRoutes::autoConvStart, Inline, plainBody},
    {77, Post, "/autoreload", "run", &RunRoutes::autoReload, Inline, plainBody},
    {78, Post, "/autoreload/start", "run", &RunRoutes::autoReloadStart, Inline, plainBody},
    {79, Get,  "/active", "run", &RunRoutes::active, Inline, plainBody},
    {80, Post, "/image/snr", "vision", nullptr, Waiting, plainBody},
    {81, Get,  "/image/snr", "vision", nullptr, Inline, plainBody},
    {82, Post, "/image/templ/size", "vision", nullptr, Inline, plainBody},
    {83, Get,  "/image/templ/size", "vision", nullptr, Inline, plainBody},
    {84, Post, "/image/templ/train", "vision", nullptr, Waiting, plainBody},
    {85, Get,  "/image/templ", "vision", nullptr, Inline, plainBody},
}};
// clang-format on
