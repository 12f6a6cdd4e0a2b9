/*
 * Builds the current profile from the user's data and state directories.
 */
#include "platform/directories.hpp"
#include "platform/profile.hpp"

namespace quorvex_lib::platform {

Profile current_profile() { return linux_profile(user_data_dir(), user_state_dir()); }

}  // namespace quorvex_lib::platform
