/*
 * Turns configuration-manager texts into a device's selector: the location information gives a hub
 * and port, the USB instance id gives a serial number. Strict parsers give nothing for any other
 * text, so each part of the selector is filled or left empty on its own. Win32DeviceSelector reads
 * both texts for a node and hands them to SelectorFromNodeTexts.
 */
#include "platform/win32/win32_device_place.h"

// clang-format off
#include <windows.h>
#include <cfgmgr32.h>
// clang-format on

#include <cstdio>
#include <cwctype>

namespace vexo {
namespace {

// Reads `prefix` and then decimal digits (at least one, at most five) at
// `at`; moves `at` past them.
bool ReadNumbered(std::wstring_view text, std::size_t& at, std::wstring_view prefix,
                  unsigned& value) {
  if (text.substr(at, prefix.size()) != prefix) return false;
  at += prefix.size();
  const std::size_t start = at;
  value = 0;
  // At most five digits, so the value stays at or below 99999; "Port_#0003" reads 3.
  while (at < text.size() && at - start < 5 && text[at] >= L'0' && text[at] <= L'9') {
    value = value * 10 + static_cast<unsigned>(text[at] - L'0');
    ++at;
  }
  // False when no digit follows the prefix.
  return at > start;
}

bool IsPlainSerialCharacter(wchar_t c) {
  return (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') ||
         c == L'-' || c == L'_' || c == L'.';
}

}  // namespace

std::optional<HubPort> HubPortFromLocation(std::wstring_view location) {
  std::size_t at = 0;
  HubPort place;
  if (!ReadNumbered(location, at, L"Port_#", place.port) ||
      !ReadNumbered(location, at, L".Hub_#", place.hub) || at != location.size()) {
    return std::nullopt;
  }
  return place;
}

std::string PortPathFromLocation(std::wstring_view location) {
  const std::optional<HubPort> place = HubPortFromLocation(location);
  if (!place) return {};
  return std::to_string(place->hub) + "-" + std::to_string(place->port);
}

std::string SerialFromInstanceId(std::wstring_view instanceId) {
  constexpr std::wstring_view kUsbPrefix = L"USB\\";
  if (instanceId.size() < kUsbPrefix.size()) return {};
  for (std::size_t i = 0; i < kUsbPrefix.size(); ++i) {
    // Only the prefix is compared without regard to case, so "usb\" passes as well.
    if (std::towupper(instanceId[i]) != kUsbPrefix[i]) return {};
  }
  const std::size_t last = instanceId.rfind(L'\\');
  // The last backslash is the prefix's own, as in "USB\VID_0A4A": there is no serial part. rfind
  // cannot answer npos here, since the prefix holds a backslash.
  if (last == kUsbPrefix.size() - 1) return {};  // no part after the hardware id
  const std::wstring_view serial = instanceId.substr(last + 1);
  if (serial.empty() || serial.size() > 126) return {};
  std::string text;
  for (const wchar_t c : serial) {
    if (!IsPlainSerialCharacter(c)) return {};
    // Every accepted character is ASCII, so narrowing to char keeps it.
    text += static_cast<char>(c);
  }
  return text;
}

DeviceSelector SelectorFromNodeTexts(std::wstring_view location, std::wstring_view usbInstanceId) {
  DeviceSelector selector;
  if (const std::optional<HubPort> place = HubPortFromLocation(location)) {
    char text[32];
    // The hub and port fill the BUS:ADDR slot: hub 1, port 3 gives "001:003".
    std::snprintf(text, sizeof text, "%03u:%03u", place->hub, place->port);
    selector.location = text;
    selector.port = PortPathFromLocation(location);
  }
  selector.serial = SerialFromInstanceId(usbInstanceId);
  return selector;
}

std::wstring NodeLocationInformation(std::uint32_t deviceInstance) {
  wchar_t text[128] = {};
  // The size is in bytes; one wchar_t is held back so the zero-filled buffer keeps a terminator
  // even when the property fills the rest.
  ULONG size = sizeof(text) - sizeof(wchar_t);  // always ends with a zero
  if (CM_Get_DevNode_Registry_PropertyW(deviceInstance, CM_DRP_LOCATION_INFORMATION, nullptr, text,
                                        &size, 0) != CR_SUCCESS) {
    return {};
  }
  return text;
}

std::wstring NodeUsbInstanceId(std::uint32_t deviceInstance) {
  DEVINST node = deviceInstance;
  // The node itself, then at most its parent: two levels.
  for (int level = 0; level < 2; ++level) {
    wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
    // The buffer is one longer than the length passed, leaving room for the terminator.
    if (CM_Get_Device_IDW(node, id, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) return {};
    if (std::wstring_view(id).starts_with(L"USB\\")) return id;
    if (CM_Get_Parent(&node, node, 0) != CR_SUCCESS) return {};
  }
  return {};
}

DeviceSelector Win32DeviceSelector(std::uint32_t deviceInstance) {
  return SelectorFromNodeTexts(NodeLocationInformation(deviceInstance),
                               NodeUsbInstanceId(deviceInstance));
}

}  // namespace vexo
