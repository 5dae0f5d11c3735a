/*
 * Wraps a DriverPort so that each opened channel is first claimed for flash access; a refused
 * claim closes the channel and sets claimRefused_. IoControl turns an exclusive prepare into a
 * shared one for looks, counts restart requests and announces the first one. During
 * identification, the first failed control transfer makes every later request fail at once. Claim
 * retries use the clock and patience given by BePatient.
 */
#include "cli/runs/claiming_driver.h"

#include "device/boot_requests.h"
#include "device/byte_order.h"
#include "device/driver_functions.h"

namespace vexo::cli {
namespace {

bool IsRestartRequest(std::uint32_t code, const std::uint8_t* buffer, std::uint32_t inputSize) {
  // A restart is a control transfer holding at least a setup packet, with bit 7 of the first byte
  // clear and the restart request code in the second byte.
  return code == DriverCode(driver_function::kControlTransfer) && buffer != nullptr &&
         inputSize >= kSetupPacketSize && (buffer[0] & 0x80) == 0 &&
         buffer[1] == kBootRequestRestart;
}

}  // namespace

std::optional<bool> ClaimingDriver::HeldByLooksOnly(DriverHandle handle) {
  std::uint8_t reply[kHoldersReplySize] = {};
  std::uint32_t returned = 0;
  if (!platform_.IoControl(handle, DriverCode(driver_function::kFlashAccessHolders), reply, 0,
                           kHoldersReplySize, returned) ||
      returned < kHoldersReplySize) {
    return std::nullopt;
  }
  // The answer is true only when the first four reply bytes, read little-endian, equal 1; a failed
  // or short reply gives nullopt.
  return LoadLe32(reply) == 1;
}

bool ClaimingDriver::Claim(DriverHandle handle) {
  std::uint32_t returned = 0;
  const std::uint32_t function =
      look_ ? driver_function::kShareFlashAccess : driver_function::kPrepareFlashAccess;
  const auto claimed = [&] {
    return platform_.IoControl(handle, DriverCode(function), nullptr, 0, 0, returned);
  };
  if (claimed()) return true;
  if (look_ || clock_ == nullptr) return false;
  for (std::uint32_t waited = 0;; waited += kClaimRetryMs) {
    if (stopped_ && stopped_()) return false;
    const std::optional<bool> looksOnly = HeldByLooksOnly(handle);
    // A false answer gives up at once, true retries until stopped_ says so, and nullopt retries
    // until waited reaches patienceMs_. With 1000 ms of patience that makes 11 claim attempts in
    // all.
    if (looksOnly == false) return false;
    if (!looksOnly && waited >= patienceMs_) return false;
    clock_->SleepMs(kClaimRetryMs);
    if (claimed()) return true;
  }
}

DriverHandle ClaimingDriver::OpenChannel(const std::string& name) {
  const DriverHandle handle = platform_.OpenChannel(name);
  if (handle == kInvalidDriverHandle) return handle;
  if (Claim(handle)) return handle;
  platform_.CloseChannel(handle);
  // Once set, claimRefused_ is never cleared by later successful opens.
  claimRefused_ = true;
  return kInvalidDriverHandle;
}

bool ClaimingDriver::IoControl(DriverHandle handle, std::uint32_t code, std::uint8_t* buffer,
                               std::uint32_t inputSize, std::uint32_t outputSize,
                               std::uint32_t& bytesReturned) {
  // Zeroed before the silent check, so a refused request reports no bytes returned.
  bytesReturned = 0;
  if (silent_) return false;
  // A look's controller prepares flash access too: it keeps the look's
  // shared claim, never asks for the device alone.
  if (look_ && code == DriverCode(driver_function::kPrepareFlashAccess)) {
    code = DriverCode(driver_function::kShareFlashAccess);
  }
  const bool restart = IsRestartRequest(code, buffer, inputSize);
  if (restart) ++restartsSent_;
  // beforeRestart_ runs once, before the first restart goes out; restartsSent_ counts every
  // restart.
  if (restart && !restartSent_) {
    restartSent_ = true;
    if (beforeRestart_) beforeRestart_();
  }
  const bool done = platform_.IoControl(handle, code, buffer, inputSize, outputSize, bytesReturned);
  // Only the outcome of the most recent restart is kept.
  if (restart) restartAccepted_ = done;
  // Silence is set only before EndIdentification is called.
  if (!done && identifying_ && code == DriverCode(driver_function::kControlTransfer)) {
    silent_ = true;
  }
  return done;
}

}  // namespace vexo::cli
