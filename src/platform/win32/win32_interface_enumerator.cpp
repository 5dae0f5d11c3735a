/*
 * Lists the present device interfaces of one class through SetupAPI and reads a device node's
 * status through the configuration manager. ToGuid rebuilds the Windows GUID from the core's
 * InterfaceClass, and InterfaceList owns the SetupDi list built for that GUID. ReadInterface takes
 * one interface by index from such a list and yields its device path and device instance.
 * InterfaceAt builds a new list for each index. ListInterfaces walks one list up to kEnd and keeps
 * only the interfaces whose detail could be read.
 */
#include "platform/win32/win32_interface_enumerator.h"

// clang-format off
#include <windows.h>
#include <cfgmgr32.h>
#include <setupapi.h>
// clang-format on

#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "platform/win32/win32_text.h"

namespace vexo {
namespace {

GUID ToGuid(const InterfaceClass& interfaceClass) {
  GUID guid{};
  guid.Data1 = interfaceClass.data1;
  guid.Data2 = interfaceClass.data2;
  guid.Data3 = interfaceClass.data3;
  for (std::size_t i = 0; i < interfaceClass.data4.size(); ++i) guid.Data4[i] = interfaceClass.data4[i];
  return guid;
}

// One interface list of the class; released with this object.
class InterfaceList {
 public:
  // DIGCF_PRESENT limits the list to devices attached now, and DIGCF_DEVICEINTERFACE makes `guid`
  // an interface class. A failed build yields INVALID_HANDLE_VALUE, which Valid checks.
  explicit InterfaceList(const GUID& guid)
      : list_(SetupDiGetClassDevsW(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE)) {}
  ~InterfaceList() {
    if (Valid()) SetupDiDestroyDeviceInfoList(list_);
  }
  InterfaceList(const InterfaceList&) = delete;
  InterfaceList& operator=(const InterfaceList&) = delete;

  bool Valid() const { return list_ != INVALID_HANDLE_VALUE; }
  HDEVINFO Get() const { return list_; }

 private:
  HDEVINFO list_;
};

// The detail buffer comes from calloc, so it is released with free.
struct FreeDeleter {
  void operator()(void* block) const { std::free(block); }
};
using DetailBuffer = std::unique_ptr<SP_DEVICE_INTERFACE_DETAIL_DATA_W, FreeDeleter>;

// The interface at `index` of one list.
EnumerationResult ReadInterface(const InterfaceList& list, const GUID& guid, std::uint32_t index,
                                InterfaceInfo& info) {
  SP_DEVICE_INTERFACE_DATA interfaceData{};
  interfaceData.cbSize = sizeof(interfaceData);
  // Past the last index this call fails, and any failure here is reported as kEnd, which stops
  // ListInterfaces.
  if (!SetupDiEnumDeviceInterfaces(list.Get(), nullptr, &guid, index, &interfaceData)) {
    return EnumerationResult::kEnd;
  }

  // First the size of the detail, then the detail itself.
  DWORD size = 0;
  // This sizing call fails for lack of a buffer; only the size it reports is used.
  SetupDiGetDeviceInterfaceDetailW(list.Get(), &interfaceData, nullptr, 0, &size, nullptr);
  // A size smaller than the fixed structure leaves no room for cbSize and the path.
  if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) return EnumerationResult::kDetailFailed;
  // calloc zeroes the buffer, so any part of the path the call leaves unwritten reads as
  // terminators.
  DetailBuffer detail(static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(std::calloc(1, size)));
  if (!detail) return EnumerationResult::kDetailFailed;
  // The size of the fixed part (6 bytes on 32-bit Windows, 8 on 64-bit).
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
  SP_DEVINFO_DATA deviceInfo{};
  deviceInfo.cbSize = sizeof(deviceInfo);
  deviceInfo.DevInst = 0;
  if (!SetupDiGetDeviceInterfaceDetailW(list.Get(), &interfaceData, detail.get(), size, nullptr,
                                        &deviceInfo)) {
    return EnumerationResult::kDetailFailed;
  }

  // The path ends at its terminator or at the end of the buffer, whichever comes first.
  const std::size_t pathOffset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath);
  // DevicePath follows the 4-byte cbSize, so a size of 204 gives (204 - 4) / 2 = 100 wide
  // characters at most.
  const std::size_t capacity = (size - pathOffset) / sizeof(wchar_t);
  const wchar_t* path = detail->DevicePath;
  std::size_t length = 0;
  while (length < capacity && path[length] != L'\0') ++length;
  info.path = Utf8FromWide(std::wstring_view(path, length));
  // DevInst is the device node handle, the kind that CM_Get_DevNode_Status takes.
  info.deviceInstance = deviceInfo.DevInst;
  return EnumerationResult::kFound;
}

}  // namespace

EnumerationResult Win32InterfaceEnumerator::InterfaceAt(const InterfaceClass& interfaceClass,
                                                        std::uint32_t index, InterfaceInfo& info) {
  const GUID guid = ToGuid(interfaceClass);
  InterfaceList list(guid);
  // A list that cannot be built reads as no interface at that index.
  if (!list.Valid()) return EnumerationResult::kEnd;
  return ReadInterface(list, guid, index, info);
}

std::vector<InterfaceInfo> Win32InterfaceEnumerator::ListInterfaces(
    const InterfaceClass& interfaceClass) {
  std::vector<InterfaceInfo> interfaces;
  const GUID guid = ToGuid(interfaceClass);
  InterfaceList list(guid);
  if (!list.Valid()) return interfaces;
  for (std::uint32_t index = 0;; ++index) {
    InterfaceInfo info{};
    const EnumerationResult result = ReadInterface(list, guid, index, info);
    if (result == EnumerationResult::kEnd) break;
    // kDetailFailed skips that index and the walk goes on.
    if (result == EnumerationResult::kFound) interfaces.push_back(std::move(info));
  }
  return interfaces;
}

bool Win32InterfaceEnumerator::GetNodeStatus(std::uint32_t deviceInstance, std::uint32_t& status) {
  ULONG nodeStatus = 0;
  ULONG problem = 0;
  // The problem code is fetched but dropped; only the status flags are returned.
  if (CM_Get_DevNode_Status(&nodeStatus, &problem, deviceInstance, 0) != CR_SUCCESS) return false;
  status = nodeStatus;
  return true;
}

}  // namespace vexo
