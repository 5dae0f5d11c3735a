#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "update/procedure_host.h"

namespace vexo {

// The update procedures: identification, the paged and the block write, the
// re-plug waits, verify and the download. They keep no state of their own;
// all they read and change is the host's, asked for through ProcedureHost.
class UpdateProcedures {
 public:
  explicit UpdateProcedures(ProcedureHost& procedureHost) : host(procedureHost) {}
  UpdateProcedures(const UpdateProcedures&) = delete;
  UpdateProcedures& operator=(const UpdateProcedures&) = delete;

  // Identification (identification.cpp).
  bool IdentifyDevice();
  void QueryFirmwareVersion();

  // The writes (paged_write.cpp, block_write.cpp), the waits
  // (replug_waits.cpp), verify (verify.cpp) and the download (download.cpp).
  bool WriteFirmware();
  bool WritePaged();
  bool WriteBlocks();
  bool VerifyFirmware(bool quiet);
  void DownloadFirmware();
  bool ReadFlash(std::span<std::uint8_t> destination);
  void WaitForUnplug(const std::string& caption, const std::string& text);
  bool WaitForPlug(const std::string& caption, const std::string& text);

 private:
  bool IsImageSuitable(bool blockForm) const;
  bool RunWriteTransfers(bool blockForm);
  bool WriteCheckedPages(std::string& message);
  bool WriteBlockPairs(std::string& message);
  bool ReadBackBlock(std::uint32_t block, std::uint32_t offset, std::string& message);
  bool ReplugAndVerify();
  bool FindFlashDifference(std::uint32_t& offset);
  bool IsServiceChordHeld() const;
  bool SaveBackupFile();

  ProcedureHost& host;
};

}  // namespace vexo
