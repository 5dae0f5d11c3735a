/*
 * Copies one file's security to another. It reads owner, group and access list from `from` in one
 * descriptor, writes the access list to `to` with the same protected or inheriting state, and then
 * tries owner and group. The owner, group and access pointers all point into that descriptor, so
 * it is freed only after both writes.
 */
#include "platform/win32/win32_file_permissions.h"

#include <windows.h>
#include <aclapi.h>

#include <string>

namespace vexo {

bool TakePermissions(const std::filesystem::path& from, const std::filesystem::path& to) {
  PSID owner = nullptr;
  PSID group = nullptr;
  PACL access = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(from.c_str(), SE_FILE_OBJECT,
                            OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
                                DACL_SECURITY_INFORMATION,
                            &owner, &group, &access, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  // The control flags tell whether `from` blocks inheritance from its folder; the matching
  // PROTECTED or UNPROTECTED flag gives `to` the same state.
  GetSecurityDescriptorControl(descriptor, &control, &revision);
  const SECURITY_INFORMATION accessInformation =
      DACL_SECURITY_INFORMATION | ((control & SE_DACL_PROTECTED) != 0
                                       ? PROTECTED_DACL_SECURITY_INFORMATION
                                       : UNPROTECTED_DACL_SECURITY_INFORMATION);
  std::wstring name = to.wstring();
  const bool taken = SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, accessInformation, nullptr,
                                           nullptr, access, nullptr) == ERROR_SUCCESS;
  // Owner and group are tried only once the access list is in place, and their result is not
  // checked, so only the access list decides the answer.
  if (taken) {
    // Only an administrator may give a file another's ownership: where it
    // may not be given, the file stays this user's, as chown's EPERM is
    // passed over on Linux.
    SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                          OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION, owner, group,
                          nullptr, nullptr);
  }
  LocalFree(descriptor);
  return taken;
}

}  // namespace vexo
