// Several devices from one command: each runs on its own thread over its own
// virtual bus and virtual time, so a fault of one device can be set where it
// is and the others' results compared with what they are alone.
#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>

#include "history/history_line.h"
#include "app/fw_updater_dlg.h"
#include "cli/run_tool.h"
#include "cli/runs/multi_run.h"
#include "cli/runs/shared_marker.h"
#include "device/boot_requests.h"
#include "device/driver_functions.h"
#include "sim/memory_process_lock.h"
#include "sim/memory_process_roll.h"
#include "support/host_file_access.h"
#include "support/image_files.h"
#include "support/several_worlds.h"
#include "support/text_patterns.h"
#include "tool_fixture.h"

namespace vexo::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// One device alone on a bus of its own, with its own time. Its interface
// path names its place ("dev2"), which the site turns into BUS:ADDR 001:002
// and the port "1-2", both the same after a restart.
struct World {
  explicit World(int at) : place(at) { bus.RunDue(0); }
  int place;
  VirtualBus bus;
  VirtualDriver driver{bus};
  VirtualToolTime time{bus};
  std::deque<VirtualDevice> devices;
  // What the device's run takes instead of `bus` and `time`, when set.
  InterfaceEnumerator* enumerator = nullptr;
  cli::DeviceNotices* notices = nullptr;
};

// The order of the devices' runs, decided by the test instead of the
// machine's threads: a run waits at its start until the runs it comes after
// have ended, and at its end until the runs it overlaps have started. A
// device not named runs when it will.
class RunOrder {
 public:
  struct Rule {
    std::set<int> startsAfterEndOf;
    std::set<int> endsAfterStartOf;
  };
  explicit RunOrder(std::map<int, Rule> rules) : rules_(std::move(rules)) {}

  void Start(int place) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return Includes(ended_, rules_[place].startsAfterEndOf); });
    started_.insert(place);
    changed_.notify_all();
  }
  void End(int place) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return Includes(started_, rules_[place].endsAfterStartOf); });
    ended_.insert(place);
    changed_.notify_all();
  }

 private:
  static bool Includes(const std::set<int>& have, const std::set<int>& need) {
    return std::includes(have.begin(), have.end(), need.begin(), need.end());
  }
  std::map<int, Rule> rules_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<int> started_, ended_;
};

class WorldPorts final : public cli::DevicePorts {
 public:
  WorldPorts(World& world, cli::DeviceSite& site, RunOrder* order)
      : world_(world), site_(site), order_(order) {
    if (order_ != nullptr) order_->Start(world_.place);
  }
  ~WorldPorts() override {
    if (order_ != nullptr) order_->End(world_.place);
  }
  WorldPorts(const WorldPorts&) = delete;
  WorldPorts& operator=(const WorldPorts&) = delete;
  DriverPort& Driver() override { return world_.driver; }
  InterfaceEnumerator& Enumerator() override {
    return world_.enumerator != nullptr ? *world_.enumerator : world_.bus;
  }
  cli::DeviceNotices& Notices() override {
    return world_.notices != nullptr ? *world_.notices : world_.time;
  }
  Clock& DeviceClock() override { return world_.time; }
  cli::DeviceSite& Site() override { return site_; }

 private:
  World& world_;
  cli::DeviceSite& site_;
  RunOrder* order_;
};

// Devices, each in a world of its own, and the tool over them all.
class Rack {
 public:
  World& AddWorld(int place) { return worlds.emplace_back(place); }
  VirtualDevice& Plug(World& world, DeviceKind kind) {
    VirtualDevice& device = world.devices.emplace_back(kind, '4');
    world.bus.Plug(device, "dev" + std::to_string(world.place));
    world.bus.RunDue(world.time.NowMs());
    return device;
  }
  VirtualDevice& PlugPaged(int place) { return Plug(AddWorld(place), DeviceKind::kPaged); }
  VirtualDevice& PlugBlock(int place) { return Plug(AddWorld(place), DeviceKind::kBlock); }
  std::string PagedImage() {
    return folder.WriteFile("paged.bin", ImageFile(9 + 0x1E000, 0, "vexv1.204")).string();
  }
  World& WorldAt(int place) {
    for (World& world : worlds) {
      if (world.place == place) return world;
    }
    return worlds.front();
  }

  // The tool over every world; `terminalColumns` > 0: standard error is a
  // terminal that wide.
  int Run(const std::vector<std::string>& arguments, int terminalColumns = 0) {
    const cli::CliPlatform platform{
        .driver = worlds.front().driver,
        .enumerator = all,
        .notices = worlds.front().time,
        .site = site,
        .markers = markers,
        .clock = worlds.front().time,
        .executable = program,
        .files = HostFileAccess(),
        .getInstanceNumber =
            [this](std::int32_t& value) {
              value = instanceNumber;
              return value != 0;
            },
        .counterProblem = [this] { return counterProblem; },
        .interrupted = [this] { return interrupted.load(); },
        .out = out,
        .err = err,
        .errIsTerminal = terminalColumns > 0,
        .errColumns = [terminalColumns] { return terminalColumns; },
        .devicePorts = [this](const InterfaceInfo& info) -> std::unique_ptr<cli::DevicePorts> {
          return std::make_unique<WorldPorts>(WorldAt(PlaceSite::Place(info)), site, order);
        },
        .sharedMarker = sharedMarker,
        .history = history,
        .wallClockMs = [] { return std::int64_t{1'800'000'000'000}; },
    };
    return cli::RunTool(platform, {arguments.begin(), arguments.end()});
  }

  TempDir folder;
  std::deque<World> worlds;
  AllWorlds<std::deque<World>> all{worlds};
  PlaceSite site;
  MemoryMarkerStore markers;
  cli::SharedMarker* sharedMarker = nullptr;
  HistoryStore* history = nullptr;
  RunOrder* order = nullptr;
  std::int32_t instanceNumber = 1;  // 2: a window is attached; 0: not counted
  std::string counterProblem;       // why the process could not be counted
  FixedExecutablePath program{folder.Path() / "vexo-fwtool"};
  std::atomic<bool> interrupted{false};
  std::ostringstream out;
  std::ostringstream err;
};

// How the devices' runs of one command meet in time (for the marker's
// cases): one after another in either order, two together and then a third,
// and taking turns because their ports are not known.
struct MarkerCase {
  const char* name;
  std::map<int, RunOrder::Rule> order;
  bool portsKnown = true;
};

void PrintTo(const MarkerCase& c, std::ostream* os) { *os << c.name; }

class SeveralToolTest : public ::testing::TestWithParam<MarkerCase>, public Rack {
 public:
  using Rack::Run;
};

// Every `"status":N` of a JSON text, in order.
std::vector<int> Statuses(const std::string& json) {
  std::vector<int> statuses;
  const std::regex status("\"status\":([0-9])");
  for (auto it = std::sregex_iterator(json.begin(), json.end(), status);
       it != std::sregex_iterator(); ++it) {
    statuses.push_back(std::stoi((*it)[1]));
  }
  return statuses;
}

TEST_F(SeveralToolTest, WriteAllUpdatesEveryDeviceAndEndsWithASummary) {
  for (int place = 1; place <= 3; ++place) PlugPaged(place);
  const std::string image = PagedImage();

  EXPECT_EQ(Run({"write", "--all", image}), 0) << err.str();

  for (const World& world : worlds) EXPECT_GT(ToolTest::PageWrites(world.devices.front()), 0u);
  const std::vector<std::string> lines = Lines(out.str());
  ASSERT_GE(lines.size(), 5u);
  EXPECT_THAT(lines[lines.size() - 5], StartsWith("DEVICE   PORT  BEFORE     AFTER      RESULT"));
  for (int place = 1; place <= 3; ++place) {
    EXPECT_THAT(lines[lines.size() - 5 + place],
                StartsWith("001:00" + std::to_string(place) + "  1-" + std::to_string(place) +
                           "   1.0.0(k4)  1.2.0(k4)  done (0)"));
  }
  EXPECT_EQ(lines.back(), "3 of 3 devices done.");
  // Into a pipe, every line of a device starts with it.
  for (const std::string& line : Lines(err.str())) {
    if (line.starts_with("write on 3 devices at once")) continue;
    const bool named = line.size() > 8 && line.starts_with("001:00") && line[6] >= '1' &&
                       line[6] <= '3' && line.substr(7, 2) == ": ";
    EXPECT_TRUE(named) << line;
  }
  EXPECT_THAT(err.str(), HasSubstr("001:002: Writing: 50% (61440 of 122880 bytes)"));
}

// The history's file in memory, appended to from every device's thread.
class LockedHistory final : public HistoryStore {
 public:
  bool AppendRecord(const UpdateRecord& record, std::string&) override {
    const std::lock_guard<std::mutex> hold(mutex_);
    bytes_ += EncodeHistoryLine(record) + "\n";
    return true;
  }
  bool ReadAll(std::string& into, std::string&) override {
    const std::lock_guard<std::mutex> hold(mutex_);
    into = bytes_;
    return true;
  }
  bool Clear(std::string&, std::string&) override { return false; }
  std::string Location() const override { return "/state/history.jsonl"; }
  std::string ClearedLocation() const override { return "/state/history.jsonl.cleared"; }

 private:
  std::mutex mutex_;
  std::string bytes_;
};

const MarkerCase kMarkerCases[] = {
    {"OneAfterAnother", {{2, {{1}, {}}}, {3, {{2}, {}}}}},
    {"LastFirst", {{2, {{3}, {}}}, {1, {{2}, {}}}}},
    {"TwoTogetherThenOne", {{1, {{}, {2}}}, {2, {{}, {1}}}, {3, {{1, 2}, {}}}}},
    {"TakingTurns", {}, false},
};

// Each device's run is an updater of its own: it is recorded in the history
// by its device, and the running marker stays 1 from the first run's start
// to the last run's end, however the runs meet.
TEST_P(SeveralToolTest, EachDeviceIsRecordedAndOnlyTheLastOutClearsTheMarker) {
  MemoryRollStore rolls;
  MemoryLockStore locks;
  MemoryProcessRoll marking(rolls);
  MemoryProcessLock lock(locks);
  cli::SharedMarker shared(markers, marking, lock);
  LockedHistory store;
  RunOrder runOrder(GetParam().order);
  markers.CreateKey(kServiceKeyPath);
  sharedMarker = &shared;
  history = &store;
  order = &runOrder;
  site.knowsPorts = GetParam().portsKnown;
  for (int place = 1; place <= 3; ++place) PlugPaged(place);

  EXPECT_EQ(Run({"write", "--all", PagedImage()}), 0) << err.str();

  std::string bytes;
  std::string problem;
  ASSERT_TRUE(store.ReadAll(bytes, problem));
  std::vector<std::string> written;
  for (const UpdateRecord& record : ParseHistory(bytes).records) {
    if (record.procedure == "write") written.push_back(record.deviceLocation);
  }
  std::sort(written.begin(), written.end());
  EXPECT_THAT(written, ElementsAre("001:001", "001:002", "001:003"));
  const std::vector<std::uint32_t> values = markers.WrittenValues();
  RecordProperty("markerValues", ::testing::PrintToString(values));
  ASSERT_FALSE(values.empty());
  EXPECT_EQ(values.back(), 0u);
  EXPECT_EQ(std::count(values.begin(), values.end(), 0u), 1) << ::testing::PrintToString(values);
}

INSTANTIATE_TEST_SUITE_P(Orders, SeveralToolTest, ::testing::ValuesIn(kMarkerCases),
                         [](const auto& param) { return std::string(param.param.name); });

// A process that may not work on devices is refused on each device it was
// to work on, every device's lines saying why, and nothing is sent or
// marked: a window (or another application) is attached, or the process
// could not be counted among the updaters at all, when the place where they
// are counted was refused; that is not another application running.
struct RefusalCase {
  const char* name;
  std::int32_t instanceNumber;
  const char* counterProblem;
  std::vector<std::string> arguments;  // "IMAGE": the paged image
  std::vector<std::string> devicePrefixes;
  const char* says;
  const char* saysNot;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class SeveralRefusalTest : public ::testing::TestWithParam<RefusalCase>, public Rack {
 public:
  using Rack::Run;
};

const char kFolderProblem[] =
    "cannot tell whether another updater runs: no private folder for the count of running "
    "updaters (/tmp/vexo-61730 belongs to another user (uid 0))";

const RefusalCase kRefusalCases[] = {
    {"AWindowIsAttached",
     2,
     "",
     {"write", "--all", "IMAGE"},
     {"001:001: ", "001:002: "},
     "another updater window or application is running",
     "no private folder"},
    {"TheCounterFolderIsRefused",
     0,
     kFolderProblem,
     {"write", "--all", "IMAGE"},
     {"001:001: ", "001:002: "},
     kFolderProblem,
     "Device exclusive access"},
    {"TheCounterFolderIsRefusedForEachChosenDevice",
     0,
     kFolderProblem,
     {"restart", "-d", "1:1", "-d", "1:2"},
     {"001:001: ", "001:002: "},
     kFolderProblem,
     "Device exclusive access"},
    {"TheCounterFolderIsRefusedForOneDevice",
     0,
     kFolderProblem,
     {"write", "-d", "1:2", "IMAGE"},
     {""},
     kFolderProblem,
     "Device exclusive access"},
};

TEST_P(SeveralRefusalTest, EveryDeviceSaysWhyAndIsSentNothing) {
  const RefusalCase& c = GetParam();
  PlugPaged(1);
  PlugPaged(2);
  instanceNumber = c.instanceNumber;
  counterProblem = c.counterProblem;
  std::vector<std::string> arguments = c.arguments;
  for (std::string& argument : arguments) {
    if (argument == "IMAGE") argument = PagedImage();
  }

  EXPECT_EQ(Run(arguments), 4) << err.str();
  for (const std::string& prefix : c.devicePrefixes) {
    EXPECT_THAT(err.str(), HasSubstr(prefix + "vexo-fwtool: " + c.says));
  }
  EXPECT_THAT(err.str(), Not(HasSubstr(c.saysNot)));
  for (const World& world : worlds) EXPECT_TRUE(world.devices.front().ControlLog().empty());
  EXPECT_TRUE(markers.WrittenValues().empty());
}

INSTANTIATE_TEST_SUITE_P(Refusals, SeveralRefusalTest, ::testing::ValuesIn(kRefusalCases),
                         [](const auto& param) { return std::string(param.param.name); });

// A fault of the device at 001:002. Its result, its messages and its status
// are those it gets alone; the devices beside it are written as ever.
struct FaultCase {
  const char* name;
  std::function<VirtualDevice&(Rack&, int place)> plug;
};

class SeveralFaultTest : public ::testing::WithParamInterface<FaultCase>, public ::testing::Test {};

const FaultCase kFaultCases[] = {
    {"UnpluggedMidWrite",
     [](Rack& t, int place) -> VirtualDevice& {
       VirtualDevice& device = t.PlugPaged(place);
       World& world = t.WorldAt(place);
       world.time.At(500, [&world, &device] { world.bus.Unplug(device); });
       return device;
     }},
    {"RefusesTheRestart",
     [](Rack& t, int place) -> VirtualDevice& {
       VirtualDevice& device = t.PlugPaged(place);
       device.AddFault(FaultRule(BootRequest::kRestart, Fault::kStall));
       return device;
     }},
    {"StopsAnswering",
     [](Rack& t, int place) -> VirtualDevice& {
       VirtualDevice& device = t.PlugPaged(place);
       device.StopAnsweringAfter(40);
       return device;
     }},
    {"HeldByAnotherUpdater",
     [](Rack& t, int place) -> VirtualDevice& {
       VirtualDevice& device = t.PlugPaged(place);
       t.WorldAt(place).driver.FailFunction(driver_function::kPrepareFlashAccess);
       return device;
     }},
};

TEST_P(SeveralFaultTest, StaysWithItsDevice) {
  Rack alone;
  GetParam().plug(alone, 2);
  const int aloneStatus = alone.Run({"write", "--device", "001:002", alone.PagedImage()});
  ASSERT_NE(aloneStatus, 0);

  Rack rack;
  rack.PlugPaged(1);
  GetParam().plug(rack, 2);
  rack.PlugBlock(3);
  const std::string image = rack.PagedImage();
  rack.folder.WriteFile("block.bin", ImageFile(9 + 0x4000, 0, "vexv1.104"));
  const int status = rack.Run({"write", "-d", "1:1", "-d", "1:2", image});
  EXPECT_EQ(status, aloneStatus);

  const std::vector<std::string> lines = Lines(rack.out.str());
  EXPECT_THAT(lines,
              ::testing::Contains(StartsWith("001:001  1-1   1.0.0(k4)  1.2.0(k4)  done (0)")));
  EXPECT_THAT(lines, ::testing::Contains(HasSubstr("(" + std::to_string(aloneStatus) + ")")));
  EXPECT_GT(ToolTest::PageWrites(rack.worlds[0].devices.front()), 0u);
  EXPECT_TRUE(rack.worlds[2].devices.front().ControlLog().empty());  // not chosen
  // What the device says alone, it says among others, each line under its name.
  for (const std::string& line : Lines(alone.err.str())) {
    EXPECT_THAT(rack.err.str(), HasSubstr("001:002: " + line));
  }
  for (const std::string& line : Lines(rack.err.str())) {
    EXPECT_THAT(line, Not(StartsWith("001:001: vexo-fwtool:"))) << "a fault crossed over";
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, SeveralFaultTest, ::testing::ValuesIn(kFaultCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(SeveralToolTest, JsonGivesEachDeviceItsResultAndTheWorstStatus) {
  PlugPaged(1);
  PlugPaged(2);
  WorldAt(2).driver.FailFunction(driver_function::kPrepareFlashAccess);
  PlugBlock(3);  // the paged image does not fit it

  EXPECT_EQ(Run({"write", "--all", "--json", PagedImage()}), 4);

  const std::vector<std::string> lines = Lines(out.str());
  ASSERT_EQ(lines.size(), 2u) << out.str();
  EXPECT_THAT(lines[0], StartsWith("{\"event\":\"written\",\"device\":{\"location\":\"001:001\""));
  EXPECT_THAT(lines[1], StartsWith("{\"command\":\"write\",\"devices\":[{\"command\":\"write\","
                                   "\"device\":{\"location\":\"001:001\""));
  EXPECT_THAT(Statuses(lines[1]), ElementsAre(0, 4, 2, 4));
  EXPECT_THAT(lines[1], HasSubstr("\"port\":\"1-2\""));
  EXPECT_THAT(lines[1], HasSubstr("is busy: another updater holds it"));
  EXPECT_THAT(lines[1], HasSubstr("\"ok\":false,\"messages\":[],\"errors\":[]}"));
  EXPECT_TRUE(WorldAt(3).devices.front().ControlLog().size() < 20);  // identified, not written
  EXPECT_EQ(ToolTest::PageWrites(WorldAt(3).devices.front()), 0u);
}

TEST_F(SeveralToolTest, ADeviceTheImageDoesNotFitIsLeftAloneAndFailsOnlyWhenNoneFits) {
  PlugPaged(1);
  PlugBlock(2);
  const std::string image = PagedImage();

  EXPECT_EQ(Run({"write", "--all", image}), 0) << err.str();
  EXPECT_THAT(out.str(), HasSubstr("001:002  1-2   1.0.0(k4)  -          image does not fit (2)"));
  EXPECT_THAT(err.str(), HasSubstr("001:002: vexo-fwtool: "));

  out.str("");
  EXPECT_EQ(Run({"write", "-d", "1-1", "-d", "001:001", "-d", "1:2", image}), 0) << err.str();
  EXPECT_THAT(err.str(), HasSubstr("write on 2 devices at once: 001:001, 001:002"))
      << "one device named twice is one device";
  out.str("");
  EXPECT_EQ(Run({"write", "-d", "1-2", "-d", "1-2", image}), 2) << "it fits none";
}

TEST_F(SeveralToolTest, InterruptionStopsEveryDeviceAndEachTellsWhatItHolds) {
  for (int place = 1; place <= 3; ++place) {
    PlugPaged(place);
    WorldAt(place).time.At(600, [this] { interrupted = true; });
  }

  EXPECT_EQ(Run({"write", "--all", "--json", PagedImage()}), 6);

  const std::string result = Lines(out.str()).back();
  EXPECT_THAT(Statuses(result), ElementsAre(6, 6, 6, 6));
  std::size_t told = 0;
  for (std::size_t at = 0; (at = result.find("\"interrupted\":{", at)) != std::string::npos; ++at) {
    ++told;
  }
  EXPECT_EQ(told, 3u);
  // Each tells the truth of its own flash, wherever the interruption found it.
  std::vector<std::string> results;  // each device's, in the order of the devices
  const std::string start = "{\"command\":\"write\",";
  for (std::size_t at = result.find(start, 1); at != std::string::npos;) {
    const std::size_t next = result.find(start, at + 1);
    results.push_back(result.substr(at, next == std::string::npos ? next : next - at));
    at = next;
  }
  ASSERT_EQ(results.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const bool unchanged = results[i].find("\"flash\":\"unchanged\"") != std::string::npos;
    EXPECT_EQ(unchanged, ToolTest::PageWrites(worlds[i].devices.front()) == 0) << results[i];
  }
}

// Devices that take turns: an interruption leaves those whose turn has not
// come untouched, and each of them still has its row, saying so.
TEST_F(SeveralToolTest, InterruptionInTurnsLeavesTheRestNotTriedAndListed) {
  site.knowsPorts = false;
  for (int place = 1; place <= 3; ++place) PlugPaged(place);
  WorldAt(1).time.At(600, [this] { interrupted = true; });

  EXPECT_EQ(Run({"write", "--all", PagedImage()}), 6);

  EXPECT_THAT(out.str(), ContainsPattern("001:002 +- +- +not tried \\(6\\)"));
  EXPECT_THAT(out.str(), ContainsPattern("001:003 +- +- +not tried \\(6\\)"));
  EXPECT_THAT(out.str(), HasSubstr("0 of 3 devices done."));
  EXPECT_EQ(ToolTest::PageWrites(worlds[1].devices.front()), 0u);
  EXPECT_TRUE(worlds[2].devices.front().ControlLog().empty());

  out.str("");
  interrupted = false;
  WorldAt(1).time.At(WorldAt(1).time.NowMs() + 600, [this] { interrupted = true; });
  EXPECT_EQ(Run({"write", "--all", "--json", PagedImage()}), 6);
  const std::string result = Lines(out.str()).back();
  EXPECT_THAT(result, HasSubstr("{\"command\":\"write\",\"device\":{\"location\":\"001:003\"},"
                                "\"tried\":false,\"status\":6,\"ok\":false,\"ms\":0}"));
}

// The summary shows what is known of a device that was interrupted once its
// whole image was written and its restart accepted: the flash holds the
// new firmware, whether the tool was still in the write or already waiting
// for the device's return.
TEST_F(SeveralToolTest, AnInterruptedDeviceShowsTheFirmwareItsFlashHolds) {
  PlugBlock(1);
  WorldAt(1).bus.SetReturnDelayMs(60000);
  WorldAt(1).time.At(3000, [this] { interrupted = true; });  // in the write's plug wait
  const std::string image =
      folder.WriteFile("block.bin", ImageFile(9 + 0x4000, 0, "vexv1.204")).string();

  EXPECT_EQ(Run({"write", "--all", image}), 6) << err.str();

  const std::vector<std::string> lines = Lines(out.str());
  ASSERT_GE(lines.size(), 2u);
  EXPECT_THAT(lines[lines.size() - 2],
              StartsWith("001:001  1-1   1.0.0(k4)  1.2.0(k4)  interrupted (6)"));
}

TEST_F(SeveralToolTest, BackupAllGivesEachDeviceAFileOfItsOwnAndKeepsTheRulesOfOne) {
  PlugPaged(1);
  PlugPaged(2);
  const std::filesystem::path earlier = folder.WriteFile("fw_backup_1_0_0-52-1-2.bin", {1, 2, 3});

  EXPECT_EQ(Run({"backup", "--all", folder.Path().string()}), 2) << out.str();

  EXPECT_TRUE(std::filesystem::exists(folder.Path() / "fw_backup_1_0_0-52-1-1.bin"));
  EXPECT_EQ(std::filesystem::file_size(earlier), 3u);
  EXPECT_THAT(err.str(), HasSubstr("001:002: vexo-fwtool: "));
  EXPECT_THAT(err.str(), HasSubstr("exists; give --force to replace it"));
  EXPECT_THAT(out.str(), HasSubstr("001:001: Backup saved to "));

  out.str("");
  EXPECT_EQ(Run({"backup", "--all", "--force", folder.Path().string()}), 0) << err.str();
  EXPECT_GT(std::filesystem::file_size(earlier), 3u);
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
    EXPECT_THAT(entry.path().filename().string(), Not(StartsWith(".vexo-fwtool-work")));
  }
}

TEST_F(SeveralToolTest, RefusesASetWithADeviceMissingOrAnArgumentThatIsNoFolder) {
  PlugPaged(1);
  PlugPaged(2);

  EXPECT_EQ(Run({"restart", "-d", "1:1", "-d", "1-7"}), 3);
  EXPECT_THAT(err.str(), HasSubstr("no VEXO device at port or with serial number \"1-7\"; attached:"));
  EXPECT_EQ(Run({"backup", "--all", PagedImage()}), 2);
  EXPECT_THAT(err.str(), HasSubstr("backups of several devices go into a folder"));
  for (const World& world : worlds) EXPECT_TRUE(world.devices.front().ControlLog().empty());
}

TEST_F(SeveralToolTest, RestartAllFollowsEachDeviceBack) {
  PlugBlock(1);
  PlugPaged(2);

  EXPECT_EQ(Run({"restart", "--all"}), 0) << err.str();

  EXPECT_THAT(out.str(), HasSubstr("001:001: The device is back at 001:001."));
  EXPECT_THAT(out.str(), HasSubstr("001:002: The device is back at 001:002."));
}

// Without ports, nothing but the order of events tells which device came
// back where: the devices that restart take turns; the others still run at
// once.
// A device's run that loses sight of its device as it answers the closing
// question: notices come then (other devices restarting), and the listings
// from the `missing`-th to the `lastMissing`-th leave the device out. Its
// run's listings: the survey, the controller's start-up, then one on each
// notice with its second looks.
class FlickeringWorld final : public InterfaceEnumerator, public cli::DeviceNotices {
 public:
  FlickeringWorld(World& world, int missing, int lastMissing)
      : world_(world), missing_(missing), lastMissing_(lastMissing) {
    world.enumerator = this;
    world.notices = this;
  }
  EnumerationResult InterfaceAt(const InterfaceClass& interfaceClass, std::uint32_t index,
                                InterfaceInfo& info) override {
    if (index == 0) ++listings_;
    if (listings_ >= missing_ && listings_ <= lastMissing_) return EnumerationResult::kEnd;
    return world_.bus.InterfaceAt(interfaceClass, index, info);
  }
  bool GetNodeStatus(std::uint32_t deviceInstance, std::uint32_t& status) override {
    return world_.bus.GetNodeStatus(deviceInstance, status);
  }
  // The question's look at what is pending finds a notice.
  bool WaitForChange(std::uint32_t ms) override { return world_.time.WaitForChange(ms) || ms == 0; }

 private:
  World& world_;
  int missing_;
  int lastMissing_;
  int listings_ = 0;
};

std::size_t RestartRequests(const VirtualDevice& device) {
  const auto& log = device.ControlLog();
  return static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [](const SetupPacket& p) {
    return !p.IsIn() && p.request == kBootRequestRestart;
  }));
}

struct LostRestartCase {
  const char* name;
  int lastMissing;  // the device is out of the listings 3 to this one
  int status;       // of the device and of the command
};

class SeveralLostRestartTest : public ::testing::WithParamInterface<LostRestartCase>,
                               public ::testing::Test {};

// Every device done has been restarted and found again; one that could not
// be restarted says so and fails the command.
TEST_P(SeveralLostRestartTest, SixteenDevicesEachRestartedOrSayingWhyNot) {
  Rack rack;
  for (int place = 1; place <= 16; ++place) rack.PlugPaged(place);
  const FlickeringWorld flicker(rack.WorldAt(7), 3, GetParam().lastMissing);

  EXPECT_EQ(rack.Run({"write", "--all", "--json", rack.PagedImage()}), GetParam().status)
      << rack.out.str();

  const std::vector<std::string> lines = Lines(rack.out.str());
  ASSERT_FALSE(lines.empty());
  std::vector<int> expected(17, 0);  // each device's, then the command's
  expected[6] = GetParam().status;
  expected[16] = GetParam().status;
  EXPECT_THAT(Statuses(lines.back()), ::testing::ElementsAreArray(expected));
  for (int place = 1; place <= 16; ++place) {
    const VirtualDevice& device = rack.WorldAt(place).devices.front();
    const bool done = place != 7 || GetParam().status == 0;
    EXPECT_GT(ToolTest::PageWrites(device), 0u) << place;
    EXPECT_EQ(RestartRequests(device), done ? 1u : 0u) << place;
  }
  const std::regex back("\"newLocation\":\"001:0[01][0-9]\"");
  EXPECT_EQ(std::distance(std::sregex_iterator(lines.back().begin(), lines.back().end(), back),
                          std::sregex_iterator()),
            GetParam().status == 0 ? 16 : 15);
  if (GetParam().status != 0) {
    EXPECT_THAT(lines.back(),
                HasSubstr("the firmware was written and read back, but the device at 001:007 was "
                          "not restarted: it had left this run's view (unplugged, or restarted by "
                          "something else) before the restart request could be sent. If it is "
                          "attached, restart it with vexo-fwtool restart -d 1-7"));
  }
}

INSTANTIATE_TEST_SUITE_P(Rack, SeveralLostRestartTest,
                         ::testing::Values(LostRestartCase{"OneListingMissesIt", 3, 0},
                                           LostRestartCase{"GoneBeforeTheExit", 1000, 3}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(SeveralToolTest, DevicesWhosePortsAreUnknownRestartInTurn) {
  site.knowsPorts = false;
  PlugBlock(1);
  PlugPaged(2);

  EXPECT_EQ(Run({"restart", "--all"}), 0) << err.str();
  EXPECT_THAT(err.str(), StartsWith("restart on 2 devices one after another: 001:001, 001:002\n"));
  EXPECT_THAT(out.str(), HasSubstr("001:002: The device is back at 001:002."));
  EXPECT_THAT(out.str(), Not(HasSubstr("PORT")));

  err.str("");
  EXPECT_EQ(Run({"backup", "--all", folder.Path().string()}), 0) << err.str();
  EXPECT_THAT(err.str(), StartsWith("backup on 2 devices at once"));
  EXPECT_TRUE(std::filesystem::exists(folder.Path() / "fw_backup_1_0_0-52-001-002.bin"));
}

// On a terminal each device has a line of its own, redrawn in place, never
// wider than the terminal.
TEST_F(SeveralToolTest, TerminalBoardFitsTheWidth) {
  PlugPaged(1);
  PlugPaged(2);

  EXPECT_EQ(Run({"write", "--all", PagedImage()}, 40), 0) << err.str();

  const std::string text = std::regex_replace(err.str(), std::regex("\x1b\\[[0-9]*[AJK]"), "");
  std::size_t widest = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const std::string drawn =
        line.substr(line.rfind('\r') == std::string::npos ? 0 : line.rfind('\r') + 1);
    if (drawn.starts_with("001:00") && !drawn.starts_with("001:001:") &&
        !drawn.starts_with("001:002:")) {
      widest = std::max(widest, drawn.size());
    }
  }
  EXPECT_GT(widest, 20u);
  EXPECT_LE(widest, 39u);
  EXPECT_THAT(err.str(), HasSubstr("\x1b[2A"));
  EXPECT_THAT(err.str(), HasSubstr("001:002  done (0)"));
}

struct WorstCase {
  std::vector<cli::ExitStatus> statuses;
  std::vector<bool> didNotFit;
  cli::ExitStatus overall;
};

TEST(SeveralStatusTest, TheMostSevereStatusWins) {
  using S = cli::ExitStatus;
  const WorstCase cases[] = {
      {{S::kDone, S::kDone}, {false, false}, S::kDone},
      {{S::kDone, S::kBusy, S::kNoPermission}, {false, false, false}, S::kBusy},
      {{S::kBusy, S::kNoDevice}, {false, false}, S::kNoDevice},
      {{S::kTimedOut, S::kNoDevice, S::kBadUsage}, {false, false, false}, S::kTimedOut},
      {{S::kFailed, S::kTimedOut}, {false, false}, S::kFailed},
      {{S::kFailed, S::kInterrupted, S::kDone}, {false, false, false}, S::kInterrupted},
      {{S::kDone, S::kBadUsage}, {false, true}, S::kDone},
      {{S::kBadUsage, S::kBadUsage}, {true, true}, S::kBadUsage},
      {{S::kBadUsage, S::kBusy}, {true, false}, S::kBusy},
  };
  for (const WorstCase& c : cases) {
    std::vector<cli::DeviceOutcome> outcomes;
    for (std::size_t i = 0; i < c.statuses.size(); ++i) {
      cli::DeviceOutcome outcome;
      outcome.status = c.statuses[i];
      outcome.imageDidNotFit = c.didNotFit[i];
      outcomes.push_back(outcome);
    }
    EXPECT_EQ(cli::OverallStatus(outcomes), c.overall);
  }
}

}  // namespace
}  // namespace vexo::test
