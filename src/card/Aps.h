/*
 * Defines how the program reaches the motion cards: through a table of function pointers instead
 * of by linking to the library. One macro list names the entries, and its expansions produce the
 * table's members, the matching index enum and the arrays in the source file, so a change to the
 * list changes them together and in the same order. APS_init fills the table from the library or
 * the simulator; after that, callers go through aps(), and a negative result can be turned into
 * text with apsErrorText. The constants at the end are masks for the two status words and numbers
 * for axis parameters.
 */
#pragma once

#include <QMap>
#include <QString>
#include <QtGlobal>

// The motion cards' entry points, written from their argument lists (no vendor header).
// Every value the cards exchange is a signed 32-bit integer. Each entry returns 0 or a
// negative error code, except APS_motion_status and APS_motion_io_status, whose result
// is the status word (negative on failure).
//
// APS_ENTRIES(T, G) lists every entry in the order the loader resolves them.
// T(name, (parameters)) is an entry the program calls, with its own prototype;
// G(name) is one the program never calls: it shares the prototype ApsGeneric and
// exists only so the loader and the simulator's logging stubs have a slot for it.
#define APS_ENTRIES(T, G)                                                                                    \
    T(APS_initial, (qint32 * boardMask, qint32 mode))                                                        \
    T(APS_close, ())                                                                                         \
    T(APS_version, ())                                                                                       \
    T(APS_device_driver_version, (qint32 board))                                                             \
    T(APS_get_axis_info, (qint32 axis, qint32 * board, qint32 * axisNo, qint32 * port, qint32 * module))     \
    T(APS_set_board_param, (qint32 board, qint32 param, qint32 value))                                       \
    T(APS_get_board_param, (qint32 board, qint32 param, qint32 * value))                                     \
    T(APS_set_axis_param, (qint32 axis, qint32 param, qint32 value))                                         \
    T(APS_get_axis_param, (qint32 axis, qint32 param, qint32 * value))                                       \
    G(APS_get_system_timer)                                                                                  \
    T(APS_get_device_info, (qint32 board, qint32 item, qint32 * value))                                      \
    T(APS_get_card_name, (qint32 board, qint32 * cardName))                                                  \
    G(APS_disable_device)                                                                                    \
    T(APS_get_first_axisId, (qint32 board, qint32 * firstAxis, qint32 * axisCount))                          \
    G(APS_load_param_from_file)                                                                              \
    G(APS_register_virtual_board)                                                                            \
    G(APS_get_virtual_board_info)                                                                            \
    T(APS_set_axis_param_f, (qint32 axis, qint32 param, double value))                                       \
    T(APS_get_axis_param_f, (qint32 axis, qint32 param, double *value))                                      \
    G(APS_get_gantry_number)                                                                                 \
    G(APS_get_gantry_info)                                                                                   \
    G(APS_get_gantry_deviation)                                                                              \
    G(APS_get_system_loading)                                                                                \
    G(APS_get_curr_sys_ctrl_mode)                                                                            \
    G(APS_save_param_to_file)                                                                                \
    G(APS_save_parameter_to_flash)                                                                           \
    G(APS_load_parameter_from_flash)                                                                         \
    G(APS_load_parameter_from_default)                                                                       \
    G(APS_start_sscnet)                                                                                      \
    G(APS_stop_sscnet)                                                                                       \
    G(APS_get_sscnet_servo_param)                                                                            \
    G(APS_set_sscnet_servo_param)                                                                            \
    G(APS_get_sscnet_servo_alarm)                                                                            \
    G(APS_reset_sscnet_servo_alarm)                                                                          \
    G(APS_save_sscnet_servo_param)                                                                           \
    G(APS_get_sscnet_servo_abs_position)                                                                     \
    G(APS_save_sscnet_servo_abs_position)                                                                    \
    G(APS_load_sscnet_servo_abs_position)                                                                    \
    G(APS_get_sscnet_link_status)                                                                            \
    G(APS_set_sscnet_servo_monitor_src)                                                                      \
    G(APS_get_sscnet_servo_monitor_src)                                                                      \
    G(APS_get_sscnet_servo_monitor_data)                                                                     \
    G(APS_set_sscnet_control_mode)                                                                           \
    G(APS_set_sscnet_abs_enable)                                                                             \
    G(APS_set_sscnet_abs_enable_by_axis)                                                                     \
    T(APS_motion_status, (qint32 axis))                                                                      \
    T(APS_motion_io_status, (qint32 axis))                                                                   \
    T(APS_get_command, (qint32 axis, qint32 * command))                                                      \
    T(APS_set_command, (qint32 axis, qint32 command))                                                        \
    T(APS_set_servo_on, (qint32 axis, qint32 on))                                                            \
    T(APS_get_position, (qint32 axis, qint32 * position))                                                    \
    T(APS_set_position, (qint32 axis, qint32 position))                                                      \
    G(APS_get_command_velocity)                                                                              \
    G(APS_get_feedback_velocity)                                                                             \
    T(APS_get_error_position, (qint32 axis, qint32 * error))                                                 \
    T(APS_get_target_position, (qint32 axis, qint32 * target))                                               \
    G(APS_get_actual_torque)                                                                                 \
    G(APS_register_emx)                                                                                      \
    G(APS_get_deviceIP)                                                                                      \
    G(APS_reset_emx_alarm)                                                                                   \
    G(APS_check_motion_profile_emx)                                                                          \
    G(APS_get_command_f)                                                                                     \
    G(APS_set_command_f)                                                                                     \
    G(APS_get_position_f)                                                                                    \
    G(APS_set_position_f)                                                                                    \
    G(APS_get_command_velocity_f)                                                                            \
    G(APS_get_target_position_f)                                                                             \
    G(APS_get_error_position_f)                                                                              \
    G(APS_get_feedback_velocity_f)                                                                           \
    G(APS_get_mq_free_space)                                                                                 \
    G(APS_get_mq_usage)                                                                                      \
    G(APS_get_stop_code)                                                                                     \
    G(APS_relative_move)                                                                                     \
    T(APS_absolute_move, (qint32 axis, qint32 position, qint32 maxSpeed))                                    \
    T(APS_velocity_move, (qint32 axis, qint32 speed))                                                        \
    T(APS_home_move, (qint32 axis))                                                                          \
    T(APS_stop_move, (qint32 axis))                                                                          \
    G(APS_emg_stop)                                                                                          \
    G(APS_relative_move2)                                                                                    \
    G(APS_absolute_move2)                                                                                    \
    G(APS_home_move2)                                                                                        \
    G(APS_home_escape)                                                                                       \
    G(APS_set_jog_param)                                                                                     \
    G(APS_get_jog_param)                                                                                     \
    G(APS_jog_mode_switch)                                                                                   \
    G(APS_jog_start)                                                                                         \
    T(APS_absolute_linear_move,                                                                              \
      (qint32 dimension, const qint32 *axes, const qint32 *positions, qint32 maxSpeed))                      \
    G(APS_relative_linear_move)                                                                              \
    G(APS_absolute_arc_move)                                                                                 \
    G(APS_absolute_arc_move_f)                                                                               \
    G(APS_relative_arc_move)                                                                                 \
    G(APS_relative_arc_move_f)                                                                               \
    G(APS_absolute_helix_move)                                                                               \
    G(APS_relative_helix_move)                                                                               \
    G(APS_absolute_helical_move)                                                                             \
    G(APS_relative_helical_move)                                                                             \
    G(APS_absolute_arc_move_3pe)                                                                             \
    G(APS_relative_arc_move_3pe)                                                                             \
    T(APS_int_enable, (qint32 board, qint32 enable))                                                         \
    G(APS_set_int_factor)                                                                                    \
    G(APS_get_int_factor)                                                                                    \
    G(APS_set_int_factorH)                                                                                   \
    G(APS_int_no_to_handle)                                                                                  \
    G(APS_wait_single_int)                                                                                   \
    G(APS_wait_multiple_int)                                                                                 \
    G(APS_reset_int)                                                                                         \
    G(APS_set_int)                                                                                           \
    G(APS_wait_error_int)                                                                                    \
    G(APS_set_field_bus_int_factor_motion)                                                                   \
    G(APS_get_field_bus_int_factor_motion)                                                                   \
    G(APS_set_field_bus_int_factor_error)                                                                    \
    G(APS_get_field_bus_int_factor_error)                                                                    \
    G(APS_reset_field_bus_int_motion)                                                                        \
    G(APS_wait_field_bus_error_int_motion)                                                                   \
    G(APS_set_field_bus_int_factor_di)                                                                       \
    G(APS_get_field_bus_int_factor_di)                                                                       \
    G(APS_set_sampling_param)                                                                                \
    G(APS_get_sampling_param)                                                                                \
    G(APS_wait_trigger_sampling)                                                                             \
    G(APS_wait_trigger_sampling_async)                                                                       \
    G(APS_get_sampling_count)                                                                                \
    G(APS_stop_wait_sampling)                                                                                \
    G(APS_auto_sampling)                                                                                     \
    G(APS_get_sampling_data)                                                                                 \
    G(APS_set_sampling_param_ex)                                                                             \
    G(APS_get_sampling_param_ex)                                                                             \
    G(APS_wait_trigger_sampling_ex)                                                                          \
    G(APS_wait_trigger_sampling_async_ex)                                                                    \
    G(APS_get_sampling_data_ex)                                                                              \
    T(APS_write_d_output, (qint32 board, qint32 group, qint32 word))                                         \
    T(APS_read_d_output, (qint32 board, qint32 group, qint32 * word))                                        \
    T(APS_read_d_input, (qint32 board, qint32 group, qint32 * word))                                         \
    T(APS_write_d_channel_output, (qint32 board, qint32 group, qint32 channel, qint32 value))                \
    T(APS_read_d_channel_output, (qint32 board, qint32 group, qint32 channel))                               \
    T(APS_read_d_channel_input, (qint32 board, qint32 group, qint32 channel))                                \
    G(APS_read_a_input_value)                                                                                \
    G(APS_read_a_input_data)                                                                                 \
    G(APS_write_a_output_value)                                                                              \
    G(APS_write_a_output_data)                                                                               \
    G(APS_read_a_output_value)                                                                               \
    G(APS_set_point_table)                                                                                   \
    G(APS_get_point_table)                                                                                   \
    G(APS_get_running_point_index)                                                                           \
    G(APS_get_start_point_index)                                                                             \
    G(APS_get_end_point_index)                                                                               \
    G(APS_set_table_move_pause)                                                                              \
    G(APS_set_table_move_repeat)                                                                             \
    G(APS_get_table_move_repeat_count)                                                                       \
    G(APS_point_table_move)                                                                                  \
    G(APS_set_point_tableEx)                                                                                 \
    G(APS_set_point_table_4DL)                                                                               \
    G(APS_set_table_move_ex_pause)                                                                           \
    G(APS_set_table_move_ex_rollback)                                                                        \
    G(APS_set_table_move_ex_resume)                                                                          \
    G(APS_set_point_table_ex)                                                                                \
    G(APS_get_point_table_ex)                                                                                \
    G(APS_set_feeder_group)                                                                                  \
    G(APS_get_feeder_group)                                                                                  \
    G(APS_free_feeder_group)                                                                                 \
    G(APS_reset_feeder_buffer)                                                                               \
    G(APS_set_feeder_point_2D)                                                                               \
    G(APS_set_feeder_point_2D_ex)                                                                            \
    G(APS_start_feeder_move)                                                                                 \
    G(APS_get_feeder_status)                                                                                 \
    G(APS_get_feeder_running_index)                                                                          \
    G(APS_get_feeder_feed_index)                                                                             \
    G(APS_set_feeder_ex_pause)                                                                               \
    G(APS_set_feeder_ex_rollback)                                                                            \
    G(APS_set_feeder_ex_resume)                                                                              \
    G(APS_set_feeder_cfg_acc_type)                                                                           \
    G(APS_set_point_table_mode2)                                                                             \
    G(APS_set_point_table2)                                                                                  \
    G(APS_point_table_continuous_move2)                                                                      \
    G(APS_point_table_single_move2)                                                                          \
    G(APS_get_running_point_index2)                                                                          \
    G(APS_point_table_status2)                                                                               \
    G(APS_point_table_setting_continuous_move2)                                                              \
    G(APS_set_point_table2_maximum_speed_check)                                                              \
    G(APS_set_point_table3)                                                                                  \
    G(APS_point_table_move3)                                                                                 \
    G(APS_set_point_table_param3)                                                                            \
    G(APS_set_gantry_param)                                                                                  \
    G(APS_get_gantry_param)                                                                                  \
    G(APS_set_gantry_axis)                                                                                   \
    G(APS_get_gantry_axis)                                                                                   \
    G(APS_get_gantry_error)                                                                                  \
    G(APS_set_filter_param)                                                                                  \
    G(APS_get_filter_param)                                                                                  \
    G(APS_set_field_bus_param)                                                                               \
    G(APS_get_field_bus_param)                                                                               \
    G(APS_start_field_bus)                                                                                   \
    G(APS_scan_field_bus)                                                                                    \
    G(APS_stop_field_bus)                                                                                    \
    G(APS_get_field_bus_master_status)                                                                       \
    G(APS_get_field_bus_device_info)                                                                         \
    G(APS_get_field_bus_last_scan_info)                                                                      \
    G(APS_get_field_bus_module_info)                                                                         \
    G(APS_get_field_bus_module_map)                                                                          \
    G(APS_get_field_bus_analysis_topology)                                                                   \
    G(APS_set_field_bus_od_data)                                                                             \
    G(APS_get_field_bus_od_data)                                                                             \
    G(APS_get_field_bus_od_module_info)                                                                      \
    G(APS_get_field_bus_od_number)                                                                           \
    G(APS_get_field_bus_od_tx)                                                                               \
    G(APS_get_field_bus_od_rx)                                                                               \
    G(APS_set_field_bus_ESC_register)                                                                        \
    G(APS_get_field_bus_ESC_register)                                                                        \
    G(APS_get_field_bus_master_type)                                                                         \
    G(APS_get_field_bus_slave_type)                                                                          \
    G(APS_get_field_bus_slave_name)                                                                          \
    G(APS_get_field_bus_slave_serialID)                                                                      \
    G(APS_get_field_bus_slave_first_axisno)                                                                  \
    G(APS_set_field_bus_slave_param)                                                                         \
    G(APS_get_field_bus_slave_param)                                                                         \
    G(APS_get_slave_connect_quality)                                                                         \
    G(APS_get_slave_online_status)                                                                           \
    G(APS_set_field_bus_slave_state)                                                                         \
    G(APS_get_field_bus_slave_state)                                                                         \
    G(APS_set_field_bus_slave_recovery)                                                                      \
    G(APS_set_field_bus_d_output)                                                                            \
    G(APS_get_field_bus_d_output)                                                                            \
    G(APS_get_field_bus_d_input)                                                                             \
    G(APS_set_field_bus_d_channel_output)                                                                    \
    G(APS_get_field_bus_d_channel_output)                                                                    \
    G(APS_get_field_bus_d_channel_input)                                                                     \
    G(APS_set_field_bus_d_port_output)                                                                       \
    G(APS_get_field_bus_d_port_input)                                                                        \
    G(APS_get_field_bus_d_port_output)                                                                       \
    G(APS_reset_field_bus_alarm)                                                                             \
    G(APS_get_field_bus_alarm)                                                                               \
    G(APS_set_field_bus_pdo)                                                                                 \
    G(APS_get_field_bus_pdo)                                                                                 \
    G(APS_get_field_bus_pdo_offset)                                                                          \
    G(APS_set_field_bus_sdo)                                                                                 \
    G(APS_get_field_bus_sdo)                                                                                 \
    G(APS_get_field_bus_od_num)                                                                              \
    G(APS_get_field_bus_od_desc)                                                                             \
    G(APS_get_field_bus_od_desc_entry)                                                                       \
    G(APS_get_field_bus_loss_package)                                                                        \
    G(APS_set_field_bus_d_output_ex)                                                                         \
    G(APS_get_field_bus_d_output_ex)                                                                         \
    G(APS_get_field_bus_d_input_ex)                                                                          \
    G(APS_set_field_bus_a_output)                                                                            \
    G(APS_set_field_bus_a_output_plc)                                                                        \
    G(APS_get_field_bus_a_output)                                                                            \
    G(APS_get_field_bus_a_input)                                                                             \
    G(APS_get_field_bus_a_input_plc)                                                                         \
    G(APS_set_field_bus_trigger_param)                                                                       \
    G(APS_get_field_bus_trigger_param)                                                                       \
    G(APS_set_field_bus_trigger_linear)                                                                      \
    G(APS_set_field_bus_trigger_table)                                                                       \
    G(APS_set_field_bus_trigger_manual)                                                                      \
    G(APS_set_field_bus_trigger_manual_s)                                                                    \
    G(APS_get_field_bus_trigger_table_cmp)                                                                   \
    G(APS_get_field_bus_trigger_linear_cmp)                                                                  \
    G(APS_get_field_bus_trigger_count)                                                                       \
    G(APS_reset_field_bus_trigger_count)                                                                     \
    G(APS_get_field_bus_linear_cmp_remain_count)                                                             \
    G(APS_get_field_bus_table_cmp_remain_count)                                                              \
    G(APS_get_field_bus_encoder)                                                                             \
    G(APS_set_field_bus_encoder)                                                                             \
    G(APS_get_field_bus_timer_counter)                                                                       \
    G(APS_set_field_bus_timer_counter)                                                                       \
    G(APS_set_field_bus_ext_encoder_align)                                                                   \
    G(APS_enable_field_bus_ltc_fifo)                                                                         \
    G(APS_get_field_bus_ltc_fifo_point)                                                                      \
    G(APS_set_field_bus_ltc_fifo_param)                                                                      \
    G(APS_get_field_bus_ltc_fifo_param)                                                                      \
    G(APS_reset_field_bus_ltc_fifo)                                                                          \
    G(APS_get_field_bus_ltc_fifo_usage)                                                                      \
    G(APS_get_field_bus_ltc_fifo_free_space)                                                                 \
    G(APS_get_field_bus_ltc_fifo_status)                                                                     \
    T(APS_set_trigger_param, (qint32 board, qint32 param, qint32 value))                                     \
    G(APS_get_trigger_param)                                                                                 \
    T(APS_set_trigger_linear,                                                                                \
      (qint32 board, qint32 linearChannel, qint32 start, qint32 repeat, qint32 interval))                    \
    T(APS_set_trigger_table, (qint32 board, qint32 trigger, const qint32 *positions, qint32 count))          \
    G(APS_set_trigger_manual)                                                                                \
    G(APS_set_trigger_manual_s)                                                                              \
    G(APS_get_trigger_table_cmp)                                                                             \
    G(APS_get_trigger_linear_cmp)                                                                            \
    T(APS_get_trigger_count, (qint32 board, qint32 trigger, qint32 * count))                                 \
    T(APS_reset_trigger_count, (qint32 board, qint32 trigger))                                               \
    G(APS_enable_trigger_fifo_cmp)                                                                           \
    G(APS_get_trigger_fifo_cmp)                                                                              \
    G(APS_get_trigger_fifo_status)                                                                           \
    G(APS_set_trigger_fifo_data)                                                                             \
    G(APS_set_trigger_encoder_counter)                                                                       \
    G(APS_get_trigger_encoder_counter)                                                                       \
    G(APS_start_timer)                                                                                       \
    G(APS_get_timer_counter)                                                                                 \
    T(APS_set_timer_counter, (qint32 board, qint32 timer, qint32 count))                                     \
    G(APS_start_trigger_timer)                                                                               \
    G(APS_get_trigger_timer_counter)                                                                         \
    T(APS_set_trigger_table_data, (qint32 board, qint32 trigger, const qint32 *positions, qint32 count))     \
    T(APS_get_trigger_table_status, (qint32 board, qint32 trigger, qint32 * capacity, qint32 * length))      \
    T(APS_get_trigger_cmp_value, (qint32 board, qint32 trigger, qint32 * value))                             \
    T(APS_enable_trigger_table, (qint32 board, qint32 trigger, qint32 enable))                               \
    T(APS_reset_trigger_table, (qint32 board, qint32 trigger))                                               \
    G(APS_set_multi_trigger_table)                                                                           \
    G(APS_get_multi_trigger_table_cmp)                                                                       \
    G(APS_get_pulser_counter)                                                                                \
    G(APS_set_pulser_counter)                                                                                \
    G(APS_field_bus_slave_set_param)                                                                         \
    G(APS_field_bus_slave_get_param)                                                                         \
    G(APS_field_bus_d_set_output)                                                                            \
    G(APS_field_bus_d_get_output)                                                                            \
    G(APS_field_bus_d_get_input)                                                                             \
    G(APS_field_bus_A_set_output)                                                                            \
    G(APS_field_bus_A_set_output_plc)                                                                        \
    G(APS_field_bus_A_get_output)                                                                            \
    G(APS_field_bus_A_get_input)                                                                             \
    G(APS_field_bus_A_get_input_plc)                                                                         \
    G(APS_get_eep_curr_drv_ctrl_mode)                                                                        \
    G(APS_rescan_CF)                                                                                         \
    G(APS_get_battery_status)                                                                                \
    G(APS_get_display_data)                                                                                  \
    G(APS_set_display_data)                                                                                  \
    G(APS_get_button_status)                                                                                 \
    G(APS_set_nv_ram)                                                                                        \
    G(APS_get_nv_ram)                                                                                        \
    G(APS_clear_nv_ram)                                                                                      \
    G(APS_set_vao_param)                                                                                     \
    G(APS_get_vao_param)                                                                                     \
    G(APS_set_vao_table)                                                                                     \
    G(APS_switch_vao_table)                                                                                  \
    G(APS_start_vao)                                                                                         \
    G(APS_get_vao_status)                                                                                    \
    G(APS_check_vao_param)                                                                                   \
    G(APS_set_vao_param_ex)                                                                                  \
    G(APS_get_vao_param_ex)                                                                                  \
    G(APS_start_vao_by_mode)                                                                                 \
    G(APS_set_vao_pwm_burst_count)                                                                           \
    G(APS_set_pwm_width)                                                                                     \
    G(APS_get_pwm_width)                                                                                     \
    G(APS_set_pwm_frequency)                                                                                 \
    G(APS_get_pwm_frequency)                                                                                 \
    G(APS_set_pwm_on)                                                                                        \
    G(APS_set_relative_simultaneous_move)                                                                    \
    G(APS_set_absolute_simultaneous_move)                                                                    \
    G(APS_start_simultaneous_move)                                                                           \
    G(APS_stop_simultaneous_move)                                                                            \
    G(APS_set_velocity_simultaneous_move)                                                                    \
    G(APS_Release_simultaneous_move)                                                                         \
    G(APS_release_simultaneous_move)                                                                         \
    G(APS_emg_stop_simultaneous_move)                                                                        \
    G(APS_speed_override)                                                                                    \
    G(APS_relative_move_ovrd)                                                                                \
    G(APS_absolute_move_ovrd)                                                                                \
    G(APS_ptp)                                                                                               \
    G(APS_ptp_v)                                                                                             \
    G(APS_ptp_all)                                                                                           \
    G(APS_vel)                                                                                               \
    G(APS_vel_all)                                                                                           \
    G(APS_line)                                                                                              \
    G(APS_line_v)                                                                                            \
    G(APS_line_all)                                                                                          \
    G(APS_arc2_ca)                                                                                           \
    G(APS_arc2_ca_v)                                                                                         \
    G(APS_arc2_ca_all)                                                                                       \
    G(APS_arc2_ce)                                                                                           \
    G(APS_arc2_ce_v)                                                                                         \
    G(APS_arc2_ce_all)                                                                                       \
    G(APS_arc3_ca)                                                                                           \
    G(APS_arc3_ca_v)                                                                                         \
    G(APS_arc3_ca_all)                                                                                       \
    G(APS_arc3_ce)                                                                                           \
    G(APS_arc3_ce_v)                                                                                         \
    G(APS_arc3_ce_all)                                                                                       \
    G(APS_spiral_ca)                                                                                         \
    G(APS_spiral_ca_v)                                                                                       \
    G(APS_spiral_ca_all)                                                                                     \
    G(APS_spiral_ce)                                                                                         \
    G(APS_spiral_ce_v)                                                                                       \
    G(APS_spiral_ce_all)                                                                                     \
    G(APS_pt_dwell)                                                                                          \
    G(APS_pt_line)                                                                                           \
    G(APS_pt_arc2_ca)                                                                                        \
    G(APS_pt_arc2_ce)                                                                                        \
    G(APS_pt_arc3_ca)                                                                                        \
    G(APS_pt_arc3_ce)                                                                                        \
    G(APS_pt_spiral_ca)                                                                                      \
    G(APS_pt_spiral_ce)                                                                                      \
    G(APS_pt_enable)                                                                                         \
    G(APS_pt_disable)                                                                                        \
    G(APS_get_pt_info)                                                                                       \
    G(APS_pt_set_vs)                                                                                         \
    G(APS_pt_get_vs)                                                                                         \
    G(APS_pt_start)                                                                                          \
    G(APS_pt_stop)                                                                                           \
    G(APS_get_pt_status)                                                                                     \
    G(APS_reset_pt_buffer)                                                                                   \
    G(APS_pt_roll_back)                                                                                      \
    G(APS_pt_get_error)                                                                                      \
    G(APS_pt_ext_set_do_ch)                                                                                  \
    G(APS_pt_set_absolute)                                                                                   \
    G(APS_pt_set_relative)                                                                                   \
    G(APS_pt_set_trans_buffered)                                                                             \
    G(APS_pt_set_trans_inp)                                                                                  \
    G(APS_pt_set_trans_blend_dec)                                                                            \
    G(APS_pt_set_trans_blend_dist)                                                                           \
    G(APS_pt_set_trans_blend_pcnt)                                                                           \
    G(APS_pt_set_acc)                                                                                        \
    G(APS_pt_set_dec)                                                                                        \
    G(APS_pt_set_acc_dec)                                                                                    \
    G(APS_pt_set_s)                                                                                          \
    G(APS_pt_set_vm)                                                                                         \
    G(APS_pt_set_ve)                                                                                         \
    G(APS_load_amc_program)                                                                                  \
    G(APS_save_amc_program)                                                                                  \
    G(APS_set_task_mode)                                                                                     \
    G(APS_get_task_mode)                                                                                     \
    G(APS_start_task)                                                                                        \
    G(APS_get_task_info)                                                                                     \
    G(APS_get_task_msg)                                                                                      \
    G(APS_get_encoder)                                                                                       \
    G(APS_get_latch_counter)                                                                                 \
    G(APS_get_latch_event)                                                                                   \
    G(APS_get_command_counter)                                                                               \
    G(APS_reset_command_counter)                                                                             \
    G(APS_wdt_start)                                                                                         \
    G(APS_wdt_get_timeout_period)                                                                            \
    G(APS_wdt_reset_counter)                                                                                 \
    G(APS_wdt_get_counter)                                                                                   \
    G(APS_wdt_set_action_event)                                                                              \
    G(APS_wdt_get_action_event)                                                                              \
    G(APS_move_trigger)                                                                                      \
    G(APS_stop_move_multi)                                                                                   \
    G(APS_emg_stop_multi)                                                                                    \
    G(APS_start_gear)                                                                                        \
    G(APS_get_gear_status)                                                                                   \
    G(APS_set_ltc_counter)                                                                                   \
    G(APS_get_ltc_counter)                                                                                   \
    G(APS_set_ltc_fifo_param)                                                                                \
    G(APS_get_ltc_fifo_param)                                                                                \
    G(APS_manual_latch)                                                                                      \
    G(APS_enable_ltc_fifo)                                                                                   \
    G(APS_reset_ltc_fifo)                                                                                    \
    G(APS_get_ltc_fifo_data)                                                                                 \
    G(APS_get_ltc_fifo_usage)                                                                                \
    G(APS_get_ltc_fifo_free_space)                                                                           \
    G(APS_get_ltc_fifo_status)                                                                               \
    G(APS_get_ltc_fifo_point)                                                                                \
    G(APS_manual_latch2)                                                                                     \
    G(APS_get_latch_data2)                                                                                   \
    G(APS_set_backlash_en)                                                                                   \
    G(APS_get_backlash_en)                                                                                   \
    G(APS_start_mlink)                                                                                       \
    G(APS_stop_mlink)                                                                                        \
    G(APS_set_mlink_servo_param)                                                                             \
    G(APS_get_mlink_servo_param)                                                                             \
    G(APS_config_mlink)                                                                                      \
    G(APS_get_mlink_rv_ptr)                                                                                  \
    G(APS_get_mlink_sd_ptr)                                                                                  \
    G(APS_get_mlink_servo_alarm)                                                                             \
    G(APS_reset_mlink_servo_alarm)                                                                           \
    G(APS_set_mlink_pulse_per_rev)                                                                           \
    G(APS_smooth_servo_off)                                                                                  \
    G(APS_set_smooth_servo_off)                                                                              \
    G(APS_relative_move_wait)                                                                                \
    G(APS_absolute_move_wait)                                                                                \
    G(APS_relative_linear_move_wait)                                                                         \
    G(APS_absolute_linear_move_wait)                                                                         \
    G(APS_relative_move_non_wait)                                                                            \
    G(APS_absolute_move_non_wait)                                                                            \
    G(APS_relative_linear_move_non_wait)                                                                     \
    G(APS_absolute_linear_move_non_wait)                                                                     \
    G(APS_wait_move_done)                                                                                    \
    G(APS_absolute_arc_move_ex)                                                                              \
    G(APS_motion_status_ex)                                                                                  \
    G(APS_motion_io_status_ex)                                                                               \
    G(APS_set_ring_counter)                                                                                  \
    G(APS_get_ring_counter)                                                                                  \
    G(APS_set_circular_limit)                                                                                \
    G(APS_get_circular_limit)                                                                                \
    G(APS_manual_pulser_start)                                                                               \
    G(APS_manual_pulser_velocity_move)                                                                       \
    G(APS_manual_pulser_relative_move)                                                                       \
    G(APS_manual_pulser_home_move)                                                                           \
    G(APS_set_pitch_table)                                                                                   \
    G(APS_get_pitch_table)                                                                                   \
    G(APS_start_pitch_comp)                                                                                  \
    G(APS_set_2d_compensation_table)                                                                         \
    G(APS_get_2d_compensation_table)                                                                         \
    G(APS_start_2d_compensation)                                                                             \
    G(APS_absolute_linear_move_2d_compensation)                                                              \
    G(APS_get_2d_compensation_command_position)                                                              \
    G(APS_pvt_add_point)                                                                                     \
    G(APS_pvt_get_status)                                                                                    \
    G(APS_pvt_start)                                                                                         \
    G(APS_pvt_reset)                                                                                         \
    G(APS_pt_motion_add_point)                                                                               \
    G(APS_pt_motion_get_status)                                                                              \
    G(APS_pt_motion_start)                                                                                   \
    G(APS_pt_motion_reset)                                                                                   \
    G(APS_relative_move_profile)                                                                             \
    G(APS_absolute_move_profile)                                                                             \
    G(APS_get_error_code)                                                                                    \
    G(APS_get_cmd_fifo_usage)                                                                                \
    G(APS_get_axis_latch_data)                                                                               \
    G(APS_set_coordTransform2D_config)                                                                       \
    G(APS_get_coordTransform2D_config)                                                                       \
    G(APS_get_coordTransform2D_position)

using ApsGeneric = qint32 (*)();

// The one table of entry points. APS_init fills it once, before any other card call;
// afterwards it is read without a lock from every thread. Call entries by name:
//     qint32 pos = 0;
//     const qint32 rc = aps().APS_get_position(axis, &pos);
struct Aps {
// A typed entry becomes a pointer with its own prototype: T(APS_get_position, (qint32 axis, qint32
// * position)) turns into qint32(*APS_get_position)(qint32 axis, qint32 * position) = nullptr. The
// parentheses around the parameters in the list are needed twice: they keep the commas inside one
// macro argument, and they become the parentheses of the prototype. The pointer is stored through
// an untyped slot, so a wrong parameter list still compiles and goes wrong only when the entry is
// called. Check the argument list carefully when editing it.
#define APS_TABLE_TYPED(name, params) qint32(*name) params = nullptr;
// A generic entry takes no arguments as far as the compiler knows, so it must not be called
// through this member. To start using one, change its line in APS_ENTRIES from G(name) to T(name,
// (parameters)) and leave it in place. That gives the member its real prototype and also puts the
// entry into typedEntries, so requiredEntry reports it as required unless it is added to the
// exceptions there.
#define APS_TABLE_GENERIC(name) ApsGeneric name = nullptr;
    // Yields one member per entry, and the semicolons come from the two macros. The null
    // initializers matter: an entry that was not installed can be recognised by its empty slot,
    // through apsEntrySlot or by comparing the member with nullptr, and has to be recognised
    // before it is called.
    APS_ENTRIES(APS_TABLE_TYPED, APS_TABLE_GENERIC)
#undef APS_TABLE_TYPED
#undef APS_TABLE_GENERIC
};

// The index of each entry in resolve order; ApsEntry::Count is the table's size (502).
// The library has three more entries that we never call and do not name.
enum class ApsEntry : int {
// The variadic part drops the parameter list, so typed and generic entries alike become a bare
// enumerator. Numbering starts at 0 with APS_initial, then APS_close is 1, and so on down the
// list. Inserting an entry moves the number of each one after it, so code should name the
// enumerator and not store or compare the raw number.
#define APS_ENUM_ENTRY(name, ...) name,
    // The same macro is given for T and G, as the index does not depend on the prototype. Each
    // expansion ends in a comma, which is why Count can follow directly; the last entry,
    // APS_get_coordTransform2D_position, is therefore Count - 1. Count is a size and not an entry,
    // so it must not be passed to apsEntryName or apsEntrySlot.
    APS_ENTRIES(APS_ENUM_ENTRY, APS_ENUM_ENTRY)
#undef APS_ENUM_ENTRY
        Count
};

// The const protects the pointers from being replaced; it does not limit what the called entries
// do to the cards. Before a successful APS_init the pointers are null and a call through them is
// undefined behaviour.
const Aps &aps();
// Only the library loader and the simulator's installation write the table.
Aps &apsForInstall();

// Each entry's name, in resolve order.
const char *apsEntryName(ApsEntry entry);
// The slot of an entry as an untyped pointer (empty when nothing is installed).
void *apsEntrySlot(ApsEntry entry);
// -1 when no entry has that name.
int apsEntryIndex(const char *name);

// Fills the table from the card library in the installation folder, or, with shim,
// with the card simulator; then builds apsErrorTexts. 0 on success, -1 when the
// library cannot be loaded (the table and the error texts then stay empty).
qint32 APS_init(bool shim);

// Error code (0 and the negative codes) to "<identifier><description>".
extern QMap<qint32, QString> apsErrorTexts;
// The text of a code, empty for a code the cards do not document; never inserts.
QString apsErrorText(qint32 code);

// Motion status word (APS_motion_status).
constexpr qint32 MTS_CSTP = 0x1;     // command stopped
// Bit 5 of the word. Check that the word is not negative before testing a mask: failures come back
// in the same value, and a negative number has many of its bits set. For example, a result of -1
// has all 32 bits set, so -1 & MTS_MDN gives 0x20 and a failed read would look like a finished
// motion.
constexpr qint32 MTS_MDN = 0x20;     // motion done
// Bit 16, above the low 16 bits, so the word must be kept as a qint32; stored in a 16-bit
// variable, this flag would be lost. The masks are separate bits and can be set together: 0x10021
// contains MTS_ASTP, MTS_MDN and MTS_CSTP, so testing MTS_MDN alone says nothing about whether
// MTS_ASTP is set too.
constexpr qint32 MTS_ASTP = 0x10000; // abnormal stop
// Motion I/O status word (APS_motion_io_status).
constexpr qint32 MIO_ALM = 0x1;   // alarm
// The masks of the two status words are not interchangeable. 0x1 is MIO_ALM here but MTS_CSTP in
// the motion status word, so an MIO_ mask belongs only with the result of APS_motion_io_status and
// an MTS_ mask only with that of APS_motion_status.
constexpr qint32 MIO_EMG = 0x10;  // emergency stop
// Bit 7. Like the others it is tested with &, not with ==, since other bits may be set at the same
// time: 0x91 is MIO_SVON, MIO_EMG and MIO_ALM together, and comparing it with 0x80 would miss the
// servo flag. A negative result has to be ruled out first here as well: -1 & MIO_SVON gives 0x80
// for a call that failed.
constexpr qint32 MIO_SVON = 0x80; // servo on

// Axis parameter numbers the driver writes by name outside the parameter table.
constexpr qint32 PRA_SD_DEC = 0x07;
// Unlike the status masks above, these are numbers that each select one parameter, passed as the
// param argument next to the axis. They cannot be combined with |: 0x08 | 0x09 is 0x09, which
// would select PRA_SMEL_EN alone. Setting several parameters takes one call for each.
constexpr qint32 PRA_SPEL_EN = 0x08;
constexpr qint32 PRA_SMEL_EN = 0x09;
// The two _POS numbers follow the two _EN numbers in the same order, so each is 2 above its
// partner: PRA_SPEL_EN 0x08 goes with PRA_SPEL_POS 0x0A, and PRA_SMEL_EN 0x09 with PRA_SMEL_POS
// 0x0B. Keep the pairs matched when editing, as mixing them still compiles: the values are all
// plain qint32.
constexpr qint32 PRA_SPEL_POS = 0x0A;
constexpr qint32 PRA_SMEL_POS = 0x0B;
// The number does not carry the type of its value. APS_set_axis_param takes a qint32 and
// APS_set_axis_param_f a double, both with the parameter number in the same position, so the
// caller chooses the form; a fractional value passed to the integer form is cut to a whole number
// by the conversion, for example 2.9 to 2.
constexpr qint32 PRA_ACC = 0x21;
constexpr qint32 PRA_DEC = 0x22;

// The card name APS_get_card_name answers for the cards this machine is built with.
constexpr qint32 DEVICE_NAME_AMP_20408C = 14;
// The library's file name; it is looked for in the installation folder only.
inline constexpr char apsLibraryFileName[] = "APS168x64.dll";
