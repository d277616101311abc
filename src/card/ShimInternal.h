#pragma once

// Shared by the simulator's sources only.

#include "Aps.h"
#include "Shim.h"

#include <functional>
#include <type_traits>

// The simulated entries, each with its entry's prototype.
#define SHIM_SIMULATED_ENTRIES(X)                                                                            \
    X(APS_initial)                                                                                           \
    X(APS_close)                                                                                             \
    X(APS_get_card_name)                                                                                     \
    X(APS_get_first_axisId)                                                                                  \
    X(APS_get_device_info)                                                                                   \
    X(APS_get_axis_info)                                                                                     \
    X(APS_get_command)                                                                                       \
    X(APS_set_command)                                                                                       \
    X(APS_get_position)                                                                                      \
    X(APS_set_position)                                                                                      \
    X(APS_get_error_position)                                                                                \
    X(APS_get_target_position)                                                                               \
    X(APS_motion_status)                                                                                     \
    X(APS_motion_io_status)                                                                                  \
    X(APS_set_axis_param)                                                                                    \
    X(APS_get_axis_param)                                                                                    \
    X(APS_set_axis_param_f)                                                                                  \
    X(APS_get_axis_param_f)                                                                                  \
    X(APS_set_board_param)                                                                                   \
    X(APS_get_board_param)                                                                                   \
    X(APS_absolute_move)                                                                                     \
    X(APS_home_move)                                                                                         \
    X(APS_stop_move)                                                                                         \
    X(APS_absolute_linear_move)                                                                              \
    X(APS_read_d_input)                                                                                      \
    X(APS_read_d_output)                                                                                     \
    X(APS_write_d_output)                                                                                    \
    X(APS_write_d_channel_output)                                                                            \
    X(APS_read_d_channel_input)                                                                              \
    X(APS_read_d_channel_output)                                                                             \
    X(APS_set_trigger_param)                                                                                 \
    X(APS_set_trigger_table)                                                                                 \
    X(APS_set_trigger_table_data)                                                                            \
    X(APS_get_trigger_table_status)                                                                          \
    X(APS_reset_trigger_table)                                                                               \
    X(APS_get_trigger_count)                                                                                 \
    X(APS_reset_trigger_count)

// Entries that do nothing, write through no pointer and answer 0.
#define SHIM_SILENT_ENTRIES(X)                                                                               \
    X(APS_version)                                                                                           \
    X(APS_device_driver_version)                                                                             \
    X(APS_load_param_from_file)                                                                              \
    X(APS_set_servo_on)                                                                                      \
    X(APS_velocity_move)                                                                                     \
    X(APS_int_enable)                                                                                        \
    X(APS_set_trigger_linear)                                                                                \
    X(APS_set_timer_counter)                                                                                 \
    X(APS_get_trigger_cmp_value)                                                                             \
    X(APS_enable_trigger_table)

// APS_xxx_shim: the simulator's function for APS_xxx, typed like its slot.
#define SHIM_FUNCTION_TYPE(name) std::remove_pointer_t<decltype(Aps::name)>

#define SHIM_DECLARE_FUNCTION(name) SHIM_FUNCTION_TYPE(name) name##_shim;
SHIM_SIMULATED_ENTRIES(SHIM_DECLARE_FUNCTION)
#undef SHIM_DECLARE_FUNCTION

// Runs body as a simulator worker: registered under id with ActiveObject while it runs,
// every failure handed to XRay.
void shimRunAsWorker(int id, const std::function<void()> &body);

// Starts body on the simulator's pool as a worker registered under id.
void shimStart(int id, std::function<void()> body);

// Called with shimMutex held: the input changes of the reactions whose delay has passed
// take effect now, if their tasks have not yet made them.
void shimApplyDueReactionsLocked();

// Called with shimMutex held: the move that starts now owns the axis; older tasks still
// running on it stop updating it.
quint64 shimClaimAxisLocked(qint32 axis);
// Called with shimMutex held.
bool shimOwnsAxisLocked(qint32 axis, quint64 claim);

// The bit of a channel in an I/O word; channels outside the word have none.
inline qint32 shimBit(qint32 channel)
{
    return channel >= 0 && channel < 32 ? qint32(1u << channel) : 0;
}
