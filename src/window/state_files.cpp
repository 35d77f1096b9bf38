#include "window/state_files.h"

#include "system/env.h"
#include "voice/pack.h"
#include "voice/who.h"

namespace sorvel {

bool PollFileAnswers::operator==(const PollFileAnswers& other) const {
  return settings.values == other.settings.values && settings.warning == other.settings.warning &&
         brains == other.brains && voice_files == other.voice_files && voice_id == other.voice_id;
}

PollFileAnswers read_poll_files(const Platform& platform, const PollFileAsk& ask) {
  PollFileAnswers answers;
  answers.settings = load_settings(platform);
  const SettingsReadOnce settings_once(platform, answers.settings);
  if (ask.brains) answers.brains = check_brain_files(platform);
  if (ask.voice_files) answers.voice_files = voice_readiness(platform);
  if (ask.voice_id) answers.voice_id = voice_id_model_status(platform);
  return answers;
}

PollFiles::Inputs PollFiles::inputs_now(const Platform& platform, const PollFileAsk& ask) {
  // Only this process can change its environment, so reading it is cheap
  // and no watch is needed for it.
  return Inputs{ask,
                &platform,
                platform.roaming_data_dir(),
                platform.local_data_dir(),
                platform.voice_id_available(),
                env_var("PATH"),
                env_var("USERPROFILE"),
                env_var(setting_variable("brain")),
                env_var(setting_variable("models_folder")),
                env_var(setting_variable("hearing"))};
}

std::shared_ptr<const PollFileAnswers> PollFiles::answers(const Platform& platform, const PollFileAsk& ask) {
  Inputs inputs = inputs_now(platform, ask);
  // Polls that come together wait for one another: the one that finds a
  // change works the answers out and the others take them. Nothing called
  // here takes this lock.
  std::lock_guard g(lock_);
  last_asked_ = platform.clock_now();
  if (!watch_) {
    watch_ = make_folder_watch();
    holding_ = true;
  }
  const bool changed = watch_->changed();
  if (kept_ && inputs_ == inputs && !changed) return kept_;
  kept_.reset();
  // Folders no longer read keep their watches, at worst telling of a change
  // that alters nothing; past this many the watch starts afresh.
  constexpr std::size_t most_watched = 256;
  if (watch_->count() > most_watched) watch_ = make_folder_watch();
  // Every folder is watched before its first look, so a change made while
  // the answers are worked out is told to the next poll.
  std::shared_ptr<const PollFileAnswers> fresh;
  bool blind;
  {
    const FolderReads reads(*watch_);
    fresh = std::make_shared<const PollFileAnswers>(read_poll_files(platform, ask));
    blind = reads.blind();
  }
  // What could not be watched is looked at again next time.
  if (!blind) {
    inputs_ = std::move(inputs);
    kept_ = fresh;
  }
  return fresh;
}

void PollFiles::let_go_when_quiet(const Platform& platform, Duration quiet) {
  if (!holding_.load(std::memory_order_relaxed)) return;
  // A poll working its answers out holds the lock; the next pass lets go.
  std::unique_lock g(lock_, std::try_to_lock);
  if (!g.owns_lock()) return;
  const Instant now = platform.clock_now();
  if (now >= last_asked_ && now - last_asked_ < quiet) return;
  watch_.reset();
  kept_.reset();
  inputs_.reset();
  holding_ = false;
}

std::size_t PollFiles::folders_watched() {
  std::lock_guard g(lock_);
  return watch_ ? watch_->count() : 0;
}

}  // namespace sorvel
