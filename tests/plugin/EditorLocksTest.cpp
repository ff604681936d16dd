// Which locks the editor opcodes hold: the plug-in lock for their engine work only, never across
// the editor's window work, ticks and drawing, so that a process call never waits for a frame.
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/PluginVST.h"

namespace {

/// Whether another thread (the audio thread, say) could take the lock right now.
bool freeForAnotherThread(std::recursive_mutex& lock)
{
  // A separate thread is essential: the mutex is recursive, so try_lock on a thread that already
  // holds it would succeed and report it free. The async policy forces that thread, and get()
  // waits for its answer.
  return std::async(std::launch::async,
                    [&lock] {
                      if (!lock.try_lock())
                        return false;
                      // Released by the thread that took it, as a mutex requires, so the probe
                      // leaves the lock as it found it.
                      lock.unlock();
                      return true;
                    })
      .get();
}

// Stands in for a real editor window: open, close and idle only note whether the plug-in lock was
// free during the call.
class ProbeEditor : public EditorInterface {
public:
  explicit ProbeEditor(std::recursive_mutex& pluginLock, std::vector<std::string>& log) : m_lock(pluginLock), m_log(log)
  {
  }
  nlohmann::json saveToJson() override { return nullptr; }
  void loadFromJson(const nlohmann::json&) override {}
  void checkJson(const nlohmann::json&) const override {}
  void reset() override {}
  void alert(const std::string&, const std::string&) override {}
  bool hasWindow() const override { return true; }
  bool isOpen() const override { return m_open; }
  void open(void*) override { record("open"), m_open = true; }
  void close() override { record("close"), m_open = false; }
  int32_t width() const override { return 1000; }
  int32_t height() const override { return 700; }
  void idle() override { record("idle"); }
  void addResizeListener(std::function<void(int32_t, int32_t)>) override {}

private:
  void record(const std::string& what)
  {
    // Gives entries such as "open unlocked", in call order.
    m_log.push_back(what + (freeForAnotherThread(m_lock) ? " unlocked" : " locked"));
  }
  std::recursive_mutex& m_lock;
  std::vector<std::string>& m_log;
  bool m_open = false;
};

class ProbePlugin : public PluginVST {
public:
  explicit ProbePlugin(std::vector<std::string>& log)
      : PluginVST(nullptr, "1-1 2-2", "probe", "", "", 1, 1, 1), m_log(log)
  {
    // The base class is already constructed here, so its lock can be passed on. Editor and plug-in
    // write to the same log, which therefore shows their calls interleaved.
    AttachEditor(new ProbeEditor(Lock(), log));
  }
  // This and the two overrides below replace the engine's side of the opcodes and do not call the
  // base versions.
  void HandleIdle() override { m_log.push_back(freeForAnotherThread(Lock()) ? "engine unlocked" : "engine locked"); }
  void EditorOpened() override { m_log.push_back(freeForAnotherThread(Lock()) ? "opened unlocked" : "opened locked"); }
  void EditorClosed() override { m_log.push_back(freeForAnotherThread(Lock()) ? "closed unlocked" : "closed locked"); }

private:
  std::vector<std::string>& m_log;
};

} // namespace

TEST(EditorLocks, EditorOpcodesHoldThePluginLockOnlyForTheirEngineWork)
{
  struct Case {
    VstInt32 opcode;
    VstIntPtr answer;
    std::vector<std::string> log;
  };
  for (const Case& c : std::vector<Case>{
           {effEditOpen, 1, {"open unlocked", "opened locked"}},
           {effEditIdle, 0, {"engine locked", "idle unlocked"}},
           {effIdle, 0, {"engine locked", "idle unlocked"}},
           {effEditClose, 1, {"closed locked", "close unlocked"}},
       }) {
    SCOPED_TRACE(c.opcode);
    std::vector<std::string> log;
    // Not deleted here: effClose is the last call on the instance, and the log, declared earlier,
    // outlives it.
    auto* plugin = new ProbePlugin(log);
    AEffect* effect = plugin->Effect();
    if (c.opcode == effEditClose)
      effect->dispatcher(effect, effEditOpen, 0, 0, nullptr, 0.0f);
    // Forgets the entries of the preparatory open, leaving just those of the opcode under test.
    log.clear();
    EXPECT_EQ(effect->dispatcher(effect, c.opcode, 0, 0, nullptr, 0.0f), c.answer);
    // Order counts as well as lock state: opening does the window first and the engine second,
    // closing the reverse.
    EXPECT_EQ(log, c.log);
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
  }
}
