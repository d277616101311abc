/*
 * Fixes at compile time which requests the daemon answers and under what terms: a row ties a
 * method and path to a handler, the lane it runs on, its body limit and the machine state it
 * needs. The handlers live in the route namespaces; the table only holds their addresses, so
 * several paths can share one, as /socket/disable and /nozzle/disable do. For example, POST
 * /action/soft_reset finds row 9, waits its turn on the Change lane and reaches
 * ResetRoutes::softReset. Row order matters, because the first match wins. The array size is fixed
 * too: an extra row fails to compile, but a missing one leaves a last entry with null path and
 * handler.
 */
#include "DaemonRoutes.h"

#include "Daemon.h"
#include "DaemonRoutesOptions.h"
#include "DaemonRoutesPages.h"
#include "DaemonRoutesProperty.h"
#include "DaemonRoutesRecords.h"
#include "DaemonRoutesUnits.h"
#include "DaemonRoutesVision.h"

namespace {

using enum RouteMethod;
using enum RouteLane;
// Lets a row name this need as its last field without the enum's prefix; the two using enum lines
// above do the same for methods and lanes. A row that leaves the field out still compiles and gets
// RouteNeeds::Nothing from the default in Route, so a new route that touches loaded state must
// name it here or it would answer from factory values. The Change rows in the table all name it.
// Reads and control can differ within one family: GET /jobs does without it while GET /job has it,
// and /stop and /halt do without it while the /start rows have it, so a stop is not held back by
// the load.
constexpr RouteNeeds Loaded = RouteNeeds::Loaded;

// The body limit in bytes for the ordinary rows, reads as well as changes: the field has no useful
// default, since a row that stopped before it would get zero from aggregate initialization. Being
// constexpr, it takes its value from Daemon when the program is built, so changing
// Daemon::maxBodyBytes moves the limit of all the rows that use it together. A route whose
// legitimate body can be larger needs a constant of its own, as POST /property has, rather than a
// higher value here. POST /options stays under this limit because its body carries option values
// and no images.
constexpr qint64 plainBody = Daemon::maxBodyBytes;
// The body limit for the first four rows, "/auth", "/", the icon and the script, kept apart from
// plainBody so that either can change without moving the other. Those rows accept any method, so a
// POST to "/" reaches the same handler as a GET and may bring a body; the limit therefore matters
// even for pages that are normally just fetched. They also run Inline and name no machine need,
// which lets them answer before the snapshot is loaded. A row added with this constant gets only
// the body limit from it: lane and needs are still chosen separately.
constexpr qint64 openBody = Daemon::openBodyBytes;
// POST /property carries the whole machine snapshot, and the vision templates make
// nearly all of it (bench_snapshot_size): 17 templates taught at the reset window are
// about 0.45 MiB, 17 whole 1024 x 1024 frames of the work area about 2.4 MiB, and 17
// whole frames of noise, which compress worst, about 12.6 MiB. The rest of the
// snapshot is small beside them.
constexpr qint64 snapshotBody = 32 * 1024 * 1024;

} // namespace

// A family that is not built yet has nullptr in place of its handlers; its issue puts
// the handler in the row.
// clang-format off
const std::array<Route, 86> daemonRoutes{{
    { 1, Any,  "/auth", "static", &PageRoutes::auth, Inline, openBody},
    { 2, Any,  "/", "static", &PageRoutes::home, Inline, openBody},
    { 3, Any,  "/favicon.ico", "static", &PageRoutes::favicon, Inline, openBody},
    { 4, Any,  "/jquery-3.7.1.min.js", "static", &PageRoutes::jquery, Inline, openBody},
    { 5, Any,  "/query/about", "query", &PropertyRoutes::about, Inline, plainBody},
    { 6, Any,  "/query/sys", "query", &PropertyRoutes::sys, Inline, plainBody},
    { 7, Post, "/logging/set_filter_rules", "logging", &PageRoutes::setFilterRules, Inline, plainBody},
    { 8, Post, "/action/hard_reset", "reset", &ResetRoutes::hardReset, Change, plainBody, Loaded},
    { 9, Post, "/action/soft_reset", "reset", &ResetRoutes::softReset, Change, plainBody, Loaded},
    {10, Post, "/window/show/<arg>", "windows", &PageRoutes::windowShow, Inline, plainBody},
    {11, Post, "/window/hide/<arg>", "windows", &PageRoutes::windowHide, Inline, plainBody},
    {12, Post, "/page/switch/<arg>", "windows", &PageRoutes::pageSwitch, Inline, plainBody},
    {13, Get,  "/property", "query", &PropertyRoutes::property, Waiting, plainBody, Loaded},
    {14, Post, "/property", "query", &PropertyRoutes::setProperty, Change, snapshotBody, Loaded},
    {15, Any,  "/query/property", "query", &PropertyRoutes::property, Waiting, plainBody, Loaded},
    {16, Any,  "/query/property/config", "query", &PropertyRoutes::config, Inline, plainBody},
    {17, Any,  "/query/property/option", "query", &PropertyRoutes::option, Inline, plainBody, Loaded},
    {18, Any,  "/query/property/devices", "query", &PropertyRoutes::devices, Waiting, plainBody, Loaded},
    {19, Any,  "/query/property/ios", "query", &PropertyRoutes::ios, Waiting, plainBody, Loaded},
    {20, Any,  "/query/property/tray_m", "query", &PropertyRoutes::trayM, Waiting, plainBody, Loaded},
    {21, Any,  "/query/property/tray_a", "query", &PropertyRoutes::trayA, Waiting, plainBody, Loaded},
    {22, Any,  "/query/property/tray_ng", "query", &PropertyRoutes::trayNG, Waiting, plainBody, Loaded},
    {23, Any,  "/query/property/reel_in1", "query", &PropertyRoutes::reelIn1, Waiting, plainBody, Loaded},
    {24, Any,  "/query/property/reel_in2", "query", &PropertyRoutes::reelIn2, Waiting, plainBody, Loaded},
    {25, Any,  "/query/property/reel_out", "query", &PropertyRoutes::reelOut, Waiting, plainBody, Loaded},
    {26, Any,  "/query/property/tube_in", "query", &PropertyRoutes::tubeIn, Waiting, plainBody, Loaded},
    {27, Any,  "/query/property/tube_out", "query", &PropertyRoutes::tubeOut, Waiting, plainBody, Loaded},
    {28, Post, "/project", "records", &RecordsRoutes::setProject, Change, plainBody, Loaded},
    {29, Post, "/session", "records", &RecordsRoutes::setSession, Change, plainBody, Loaded},
    {30, Post, "/job", "records", &RecordsRoutes::setJob, Change, plainBody, Loaded},
    {31, Get,  "/job", "records", &RecordsRoutes::job, Inline, plainBody, Loaded},
    {32, Post, "/conv", "records", &RecordsRoutes::setConv, Inline, plainBody},
    {33, Get,  "/conv", "records", &RecordsRoutes::conv, Inline, plainBody},
    {34, Get,  "/project", "records", &RecordsRoutes::project, Inline, plainBody, Loaded},
    {35, Get,  "/session", "records", &RecordsRoutes::session, Inline, plainBody, Loaded},
    {36, Get,  "/jobs", "records", &RecordsRoutes::jobs, Inline, plainBody},
    {37, Get,  "/sessions", "records", &RecordsRoutes::sessions, Inline, plainBody},
    {38, Get,  "/projects", "records", &RecordsRoutes::projects, Inline, plainBody},
    {39, Post, "/start/auto_conv", "run", &RunRoutes::startAutoConv, Inline, plainBody, Loaded},
    {40, Post, "/start/auto_prog", "run", &RunRoutes::startAutoProg, Inline, plainBody, Loaded},
    {41, Post, "/start/auto_clear", "run", &RunRoutes::startAutoClear, Inline, plainBody, Loaded},
    {42, Post, "/start/auto_reload", "run", &RunRoutes::startAutoReload, Inline, plainBody, Loaded},
    {43, Post, "/start/auto_vision", "run", &RunRoutes::startAutoVision, Inline, plainBody, Loaded},
    {44, Get,  "/stop", "run", &RunRoutes::stop, Inline, plainBody},
    {45, Get,  "/halt", "run", &RunRoutes::halt, Inline, plainBody},
    {46, Get,  "/active_id", "run", &RunRoutes::activeId, Inline, plainBody},
    {47, Get,  "/active_threads", "run", &RunRoutes::activeThreads, Inline, plainBody},
    {48, Get,  "/machine/conf", "units", &UnitRoutes::conf, Waiting, plainBody},
    {49, Get,  "/machine/quantity", "units", &UnitRoutes::quantity, Waiting, plainBody},
    {50, Get,  "/machine/is_empty", "units", &UnitRoutes::isEmpty, Waiting, plainBody},
    {51, Get,  "/machine/ready_to_run", "units", &UnitRoutes::readyToRun, Waiting, plainBody},
    {52, Get,  "/machine/status", "units", &UnitRoutes::status, Waiting, plainBody},
    {53, Get,  "/machine/terminate", "units", &UnitRoutes::terminate, Waiting, plainBody},
    {54, Get,  "/machine/op_info", "units", &UnitRoutes::opInfo, Waiting, plainBody},
    {55, Get,  "/machine/hw_info", "units", &UnitRoutes::hwInfo, Waiting, plainBody},
    {56, Post, "/machine/disable", "units", &UnitRoutes::disable, Change, plainBody, Loaded},
    {57, Post, "/machine/enable", "units", &UnitRoutes::enable, Change, plainBody, Loaded},
    {58, Post, "/socket/disable", "units", &UnitRoutes::disableFirst, Change, plainBody, Loaded},
    {59, Post, "/socket/enable", "units", &UnitRoutes::enableFirst, Change, plainBody, Loaded},
    {60, Post, "/nozzle/disable", "units", &UnitRoutes::disableFirst, Change, plainBody, Loaded},
    {61, Post, "/nozzle/enable", "units", &UnitRoutes::enableFirst, Change, plainBody, Loaded},
    {62, Post, "/options", "options", &OptionRoutes::setOptions, Change, plainBody, Loaded},
    {63, Get,  "/options", "options", &OptionRoutes::options, Inline, plainBody, Loaded},
    {64, Get,  "/option/<arg>", "options", &OptionRoutes::optionByPath, Inline, plainBody, Loaded},
    {65, Post, "/option", "options", &OptionRoutes::setOption, Change, plainBody, Loaded},
    {66, Get,  "/option", "options", &OptionRoutes::optionByQuery, Inline, plainBody, Loaded},
    {67, Get,  "/io", "options", &OptionRoutes::io, Inline, plainBody, Loaded},
    {68, Post, "/io", "options", &OptionRoutes::setIo, Change, plainBody, Loaded},
    {69, Get,  "/io/inputs", "options", &OptionRoutes::ioInputs, Inline, plainBody, Loaded},
    {70, Get,  "/io/outputs", "options", &OptionRoutes::ioOutputs, Inline, plainBody, Loaded},
    {71, Get,  "/io/aux", "options", &OptionRoutes::ioAux, Inline, plainBody, Loaded},
    {72, Get,  "/io/ng", "options", &OptionRoutes::ioNg, Inline, plainBody, Loaded},
    {73, Post, "/autoprog", "run", &RunRoutes::autoProg, Inline, plainBody, Loaded},
    {74, Post, "/autoprog/start", "run", &RunRoutes::autoProgStart, Inline, plainBody, Loaded},
    {75, Post, "/autoconv", "run", &RunRoutes::autoConv, Inline, plainBody, Loaded},
    {76, Post, "/autoconv/start", "run", &RunRoutes::autoConvStart, Inline, plainBody, Loaded},
    {77, Post, "/autoreload", "run", &RunRoutes::autoReload, Inline, plainBody, Loaded},
    {78, Post, "/autoreload/start", "run", &RunRoutes::autoReloadStart, Inline, plainBody, Loaded},
    {79, Get,  "/active", "run", &RunRoutes::active, Inline, plainBody},
    {80, Post, "/image/snr", "vision", &VisionRoutes::setSnr, Change, plainBody, Loaded},
    {81, Get,  "/image/snr", "vision", &VisionRoutes::snr, Inline, plainBody, Loaded},
    {82, Post, "/image/templ/size", "vision", &VisionRoutes::setTemplSize, Change, plainBody, Loaded},
    {83, Get,  "/image/templ/size", "vision", &VisionRoutes::templSize, Waiting, plainBody, Loaded},
    {84, Post, "/image/templ/train", "vision", &VisionRoutes::train, Change, plainBody, Loaded},
    {85, Get,  "/image/templ", "vision", &VisionRoutes::templ, Waiting, plainBody, Loaded},
    {86, Post, "/io/release", "options", &OptionRoutes::releasePocket, Change, plainBody, Loaded},
}};
// clang-format on
