/*
 * Feeds one shared listener from one sound input at a time and keeps the model's source name in
 * step. updateSound is the centre: from the mode, the pause, clap and blob listening and the
 * chosen input it works out what is wanted, ends the inputs that do not fit and starts the one
 * that does. The start methods return at once when their source exists, so updateSound can be
 * called after any change. Reports from a source's own thread are posted to the main queue and
 * dropped if that source has been replaced. The classifier and clap recordings use the same
 * listener.
 */
#include <fcntl.h>
#include <unistd.h>

#include <QPointer>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <system_error>

#include "app/shell/app_controller.h"
#include "app/shell/folder_watch.h"
#include "app/sound/microphone_source.h"
#include "app/sound/signal_source.h"
#include "app/sound/stems_source.h"
#include "app/sound/system_sound_source.h"
#include "app/sound/video_sound.h"
#include "app/ui/sound/sound_panel_window.h"
#include "platform/audio/audio_system.h"
#include "platform/clock/clock.h"
#include "platform/dispatch/main_queue.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/log/log.h"

namespace orvane {

namespace {

// "claps-2026-03-01T142530" in the local time zone.
std::string clapFileStem(std::chrono::system_clock::time_point now) {
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    // The longest usual result has 23 characters: 6 for "claps-", 10 for the date, 1 for "T" and 6
    // for the time. With the closing zero that fits the 32 bytes.
    char text[32];
    std::strftime(text, sizeof text, "claps-%Y-%m-%dT%H%M%S", &local);
    return text;
}

// Makes a new empty file "<stem>.wav" in `folder`, or "<stem>-2.wav", "<stem>-3.wav", … when
// the name is taken, so a recording never replaces an earlier one.
std::filesystem::path createNewFile(const std::filesystem::path& folder, const std::string& stem,
                                    std::error_code& error) {
    for (int n = 1;; ++n) {
        const std::string name = n == 1 ? stem + ".wav" : stem + "-" + std::to_string(n) + ".wav";
        const std::filesystem::path file = folder / name;
        // O_EXCL makes the check for an existing name and the creation a single step, so two
        // recordings started at the same moment cannot both get the same file.
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            error.clear();
            return file;
        }
        // Only a taken name leads to the next number. A missing folder or a refused permission
        // ends the search at once, and so does a taken "<stem>-1000.wav". The empty path tells the
        // caller it failed, and `error` tells why.
        if (errno != EEXIST || n >= 1000) {
            error = std::error_code(errno, std::generic_category());
            return {};
        }
    }
}

}  // namespace

// Returns a copy, which is made before the lock is released, so the caller can read it freely
// while the listener goes on working.
SoundReactor::Settings AppController::reactorSettings() const {
    std::lock_guard lock(listener_->lock());
    return listener_->reactor().settings;
}

// Carries the motion settings over to the listener, the panel's scope and the classifier. The clap
// sensitivity comes from the model's clap switch and replaces whatever the motion settings gave.
void AppController::configureSound(const MotionSettings& r, bool blobScene) {
    SoundReactor::Settings reactor = r.sound.reactor();
    reactor.clapSensitivity = model_->clapSwitch().sensitivity;
    // The blob scene needs at least version 2: a 1 becomes 2, and a higher version stays as it is.
    if (blobScene) reactor.version = std::max(reactor.version, 2);
    {
        // Both values change under one lock, so code that holds the lock does not meet new reactor
        // settings together with the old custom range.
        std::lock_guard lock(listener_->lock());
        listener_->reactor().settings = reactor;
        listener_->analyzer().customRange = r.sound.customBand();
    }
    if (soundPanel_) {
        SoundScope& scope = soundPanel_->scope();
        scope.setThreshold(r.sound.threshold);
        // The scope shows the custom range only while the "custom" trigger is in use, though the
        // analyzer above gets the range in either case.
        scope.setCustomRange(r.sound.triggers.contains("custom") ? std::optional(r.sound.customBand())
                                                                 : std::nullopt);
    }
    // The triggers and the analysis version help decide whether the classifier is needed.
    // updateClassifier reads them from the model's motion, not from `r`.
    updateClassifier();
}

// Works from the present state alone, so it can be called again after any change. The order
// matters: first the wanted input is settled, with the fallback for a missing folder, then
// unfitting inputs are ended, and last the wanted one is started.
void AppController::updateSound() {
    const AppModel::Mode mode = model_->mode();
    const bool hears = hearsSound(mode);
    const bool blob = listensForBlob();
    // A video's own sound feeds the listener while it plays: nothing else is started.
    const bool videoSound = sources_ && sources_->hasVideoSound();
    const bool wanted = (hears || listensForClaps() || blob) && !videoSound && !paused_;
    SoundInput input = SoundInput::automatic();
    // When only claps are listened for, the input stays automatic, so the microphone is heard even
    // if the user chose system sound or stems for the sound modes. A signal given on the command
    // line goes before the stored choice.
    if (hears || blob) input = options_.signal ? SoundInput::signal() : model_->soundInput();

    using Kind = SoundInput::Kind;
    // A stems folder that is not there (an unplugged disk, a renamed folder): the microphone is
    // heard, as the settings say, until the folder returns.
    if (!stemsFolder_) stemsFolder_ = new FolderWatch([this] { updateSound(); }, this);
    const bool stems = wanted && input.kind() == Kind::stems;
    // Passing no path while stems are not wanted leaves nothing to watch. The watch's callback is
    // this same method, which is how a returning folder gets its stems back.
    stemsFolder_->watch(stems ? std::optional(std::filesystem::path(input.text())) : std::nullopt);
    if (stems && !stemsFolder_->present()) {
        // Once the microphone runs, later calls find it set and do not repeat the line.
        if (Log::enabled() && !microphone_)
            Log::print("sound: stems folder unavailable, listening to the microphone: " + input.text());
        input = SoundInput::automatic();
    }
    // Read after the fallback, so a missing stems folder counts as automatic from here on: a
    // running microphone is kept and any stems are ended.
    const Kind kind = input.kind();
    if (microphone_ && !(wanted && (kind == Kind::microphone || kind == Kind::automatic))) {
        microphone_->stop();
        microphone_.reset();
    }
    // The same folder chosen again keeps playing.
    const auto keeps = [&](const std::shared_ptr<StemSource>& stems) {
        return stems && stems->folder().string() == input.text();
    };
    // A folder still being decoded counts as kept too; otherwise each call during a long load
    // would throw the work away and begin it again.
    if (!(wanted && kind == Kind::stems && (keeps(stemSource_) || keeps(stemsLoading_)))) endStems();
    if (systemSound_ && !(wanted && kind == Kind::system)) {
        systemSound_->end();
        systemSound_.reset();
    }
    if (wanted && kind == Kind::signal) {
        startSignal();
    } else {
        endSignal();
        if (!wanted) {
            // While a video plays its own sound, the name belongs to the video and must not be
            // overwritten by the dash.
            if (!videoSound) model_->setSoundSourceName("—");
        } else {
            switch (input.kind()) {
                case Kind::microphone:
                case Kind::automatic:
                    startMicrophone();
                    break;
                case Kind::stems:
                    startStems(input.text());
                    break;
                case Kind::system:
                    startSystemSound();
                    break;
                case Kind::signal:
                    break;
            }
        }
    }
    // The sound views show silence.
    if (!hears || paused_) model_->setSound(SoundReactor::State{});
}

// Ends the inputs outright before updateSound runs. Going from one microphone to another leaves
// the kind the same, so updateSound alone would keep the old device and startMicrophone would
// return early.
void AppController::soundInputChanged() {
    if (microphone_) {
        microphone_->stop();
        microphone_.reset();
    }
    endSignal();
    endStems();
    if (systemSound_) {
        systemSound_->end();
        systemSound_.reset();
    }
    // Whether a video plays its own sound depends on the input: its source starts again.
    if (model_->source().kind() == SourceChoice::Kind::video && hearsSound(model_->mode()))
        sources_->start(model_->source());
    // Comes after the video's restart, because updateSound asks the source whether it brings its
    // own sound and starts nothing else if it does.
    updateSound();
}

void AppController::startMicrophone() {
    // A running microphone is kept whatever the choice is now, so a change of device has to stop
    // it first, as soundInputChanged does.
    if (microphone_) return;
    // One live input at a time.
    if (systemSound_) {
        systemSound_->end();
        systemSound_.reset();
    }
    const std::shared_ptr<AudioSystem> audio = AudioSystem::system();
    const auto refused = [this] {
        model_->setSoundSourceName("Нет доступа к микрофону");
        model_->setError("Нет доступа к микрофону: звуковой сервер не даёт записывать звук.");
    };
    // A refusal gets its own name and an error message; other failures change the name and go to
    // the log. In both cases microphone_ stays empty, so the next updateSound tries again.
    const auto failed = [&](const MicrophoneSource::MicrophoneError& error) {
        if (error.refused()) return refused();
        model_->setSoundSourceName("Микрофон не запустился");
        if (Log::enabled()) Log::print("sound error: " + error.description());
    };
    if (audio->accessRefused()) return refused();
    // A chosen microphone that is not there gives way to the default input.
    std::optional<std::string> id;
    if (const SoundInput input = model_->soundInput(); input.kind() == SoundInput::Kind::microphone) {
        const auto microphones = MicrophoneSource::microphones(*audio);
        if (std::any_of(microphones.begin(), microphones.end(),
                        [&](const MicrophoneInfo& m) { return m.id == input.text(); }))
            id = input.text();
    }
    auto made = MicrophoneSource::make(audio, id, *listener_);
    if (!made.ok()) return failed(made.error());
    std::shared_ptr<MicrophoneSource> source = std::move(made).value();
    // Reports of the running source arrive on its thread; one that was replaced meanwhile is
    // not heard any more.
    const auto onMain = [weak = QPointer<AppController>(this), raw = source.get()](auto work) {
        // The check runs on the main thread, where microphone_ is changed. `raw` is used only
        // after it is found equal to the current source, which keeps that object alive during
        // `work`.
        MainQueue::post([weak, raw, work] {
            if (weak && weak->microphone_.get() == raw) work(*weak, *raw);
        });
    };
    source->setHandlers({
        [onMain](const MicrophoneSource::MicrophoneError& error) {
            onMain([error](AppController& self, MicrophoneSource&) {
                if (Log::enabled()) Log::print("sound error: " + error.description());
                // A lost server has no words of its own: the name stays until it is back.
                if (error.refused())
                    self.model_->setSoundSourceName("Нет доступа к микрофону");
                else if (error.kind != MicrophoneSource::MicrophoneError::Kind::audio)
                    self.model_->setSoundSourceName(error.description());
            });
        },
        [onMain] {
            onMain([](AppController& self, MicrophoneSource& mic) {
                self.model_->setSoundSourceName(mic.name());
                if (Log::enabled()) Log::print("sound: " + mic.name());
            });
        },
    });
    // The reset comes before the start, since a started source may deliver sound to the listener
    // right away.
    listener_->reset();
    if (auto started = source->start(); !started.ok()) return failed(started.error());
    // Stored only once the start has succeeded. A report posted during the start runs after this
    // method returns, so it finds the source in place, or is dropped if the start failed.
    microphone_ = std::move(source);
    model_->setSoundSourceName(microphone_->name());
    if (Log::enabled()) Log::print("sound: " + microphone_->name());
}

void AppController::startStems(const std::string& folder) {
    // A folder being decoded blocks a second start just as playing stems do. To change folders,
    // endStems has to run first.
    if (stemSource_ || stemsLoading_) return;
    const bool audible = model_->videoSoundAudible() && !options_.mute;
    auto source = std::make_shared<StemSource>(folder, *listener_, audible);
    // Set before the load is handed over, because the callback compares its source with this
    // pointer to learn whether the folder is still wanted.
    stemsLoading_ = source;
    // Decoding a folder takes long: it runs on a worker and the source begins here.
    StemSource::loadInBackground(
        std::move(source), [weak = QPointer<AppController>(this)](std::shared_ptr<StemSource> loaded,
                                                                  Result<Unit, StemSource::Failure> outcome) {
            // A folder switched away from meanwhile is let go.
            if (!weak || weak->stemsLoading_ != loaded) return;
            // Success is passed on as no failure text, and a failure as its description.
            weak->stemsLoaded(std::move(loaded),
                              outcome ? std::nullopt : std::optional(outcome.error().description()));
        });
}

void AppController::stemsLoaded(std::shared_ptr<StemSource> source,
                                const std::optional<std::string>& failure) {
    // Cleared before the outcome is looked at, so a failed folder leaves neither pointer set and a
    // later startStems may try it again. The `source` argument keeps the object alive meanwhile.
    stemsLoading_.reset();
    const std::filesystem::path& folder = source->folder();
    if (failure) {
        // A path with a slash at the end has an empty file name: "/music/song/" gives "", so its
        // parent "/music/song" is used and the message says "song".
        const std::filesystem::path named = folder.filename().empty() ? folder.parent_path() : folder;
        model_->setSoundSourceName("Стемы не открылись");
        model_->setError("Стемы из «" + named.filename().string() + "»: " + *failure);
        if (Log::enabled()) Log::print("stems error: " + *failure);
        return;
    }
    // Follows the failure check, so a folder that did not open leaves the listener's state as it
    // was.
    listener_->reset();
    source->begin();
    stemSource_ = source;
    const StemSet set = source->set();
    model_->setStems(set);
    // A look whose patches the user never edited gets ones made for these tracks.
    MotionSettings look = model_->motion();
    if (look.effects.blobScene.patches == BlobPatch::standard()) {
        std::vector<std::string> names;
        for (const Stem& stem : set.stems) names.push_back(stem.name());
        look.effects.blobScene.patches = BlobPatch::suggested(names);
        // Stored in the model like an edit, so patches that differ from the standard set are left
        // alone when the next folder loads.
        model_->setMotion(look);
    }
    model_->setSoundSourceName(source->name());
    if (Log::enabled()) {
        std::string line = "sound: stems from " + folder.string() + ": ";
        for (std::size_t i = 0; i < set.stems.size(); ++i) {
            if (i > 0) line += ", ";
            line += set.stems[i].file + " → " + std::string(toString(set.stems[i].role));
        }
        Log::print(line);
    }
}

// Dropping stemsLoading_ is what cancels a load: the decoding may go on, but its callback finds
// another pointer and returns. The model's stems are emptied even if none were playing.
void AppController::endStems() {
    stemsLoading_.reset();
    if (stemSource_) {
        stemSource_->end();
        stemSource_.reset();
    }
    model_->setStems(StemSet{});
}

// Only the automatic input gives way to a video's own sound. An input the user picked, or a signal
// from the command line, keeps the listener to itself.
bool AppController::wantsVideoSound() const {
    return hearsSound(model_->mode()) && !options_.signal &&
           model_->soundInput().kind() == SoundInput::Kind::automatic;
}

// Null means the video is to play without feeding the listener.
std::shared_ptr<VideoFileSource::Sound> AppController::makeVideoSound() {
    if (!wantsVideoSound()) return nullptr;
    auto sound = std::make_shared<VideoSound>(*listener_, model_->videoSoundAudible() && !options_.mute,
                                              videoSpeakers_, systemClock());
    videoSound_ = sound;
    // Done here because updateSound starts no input while a video brings its own sound, so no
    // start method would reset the listener or set the name.
    listener_->reset();
    model_->setSoundSourceName("Звук видео");
    // The port wraps the sound in the interface that the video source expects, and takes over the
    // local pointer.
    return std::make_shared<VideoSoundPort<VideoFileSource::Sound>>(std::move(sound));
}

void AppController::startSystemSound() {
    if (systemSound_) return;
    // One live input at a time.
    if (microphone_) {
        microphone_->stop();
        microphone_.reset();
    }
    auto source = std::make_shared<SystemSoundSource>(AudioSystem::system(), *listener_);
    // Reports arrive on the source's thread; a source switched away from meanwhile is ignored.
    const auto onMain = [weak = QPointer<AppController>(this), raw = source.get()](auto work) {
        MainQueue::post([weak, raw, work] {
            if (weak && weak->systemSound_.get() == raw) work(*weak, *raw);
        });
    };
    const auto listening = [](AppController& self, SystemSoundSource& sound) {
        self.model_->setSoundSourceName(sound.name());
        if (Log::enabled()) Log::print("sound: " + sound.name());
    };
    source->setHandlers({
        [onMain](const AudioError& error) {
            onMain([error](AppController& self, SystemSoundSource&) {
                if (Log::enabled()) Log::print("sound error: " + error.message);
                // Other errors go to the log and leave the shown name as it is.
                if (error.kind == AudioErrorKind::accessRefused)
                    self.model_->setSoundSourceName("Системный звук не запустился");
            });
        },
        [onMain, listening] { onMain(listening); },
        // The source logs the move itself.
        [onMain, listening] { onMain(listening); },
    });
    // Stored before begin, unlike the microphone, because the outcome arrives later through
    // onMain, which drops reports from a source that is not in systemSound_.
    systemSound_ = source;
    listener_->reset();
    model_->setSoundSourceName("Подключаю системный звук…");
    source->begin([onMain, listening](const std::optional<SystemSoundSource::SystemSoundError>& error) {
        if (!error) return onMain(listening);
        onMain([error](AppController& self, SystemSoundSource&) {
            // Letting the source go allows the next updateSound to start a new one. The reference
            // passed in may be dead after this line, so it is left unnamed and unused.
            self.systemSound_.reset();
            self.model_->setSoundSourceName("Системный звук не запустился");
            if (Log::enabled()) Log::print("sound error: " + error->description());
        });
    });
}

void AppController::startSignal() {
    if (signalSource_) return;
    TestSignal::Kind kind = model_->testSignal();
    double bpm = model_->testSignalBPM();
    // The command line decides the kind, and the tempo too if it gives one. Without a tempo the
    // model's is kept: a signal asked for with no BPM while the model holds 120 plays at 120.
    if (options_.signal) {
        kind = options_.signal->kind;
        bpm = options_.signal->bpm.value_or(bpm);
    }
    TestSignal signal(kind, bpm, 48000);
    // Read before the signal is moved into the source, for use in the log line at the end.
    const double tempo = signal.bpm();
    const bool audible = model_->testSignalAudible() && !options_.mute;
    auto source = std::make_shared<SignalSource>(std::move(signal), *listener_, audible);
    listener_->reset();
    source->begin();
    signalSource_ = std::move(source);
    if (soundPanel_) soundPanel_->scope().setSignal(signalSource_);
    model_->setSoundSourceName("Тестовый сигнал: " + std::string(signalTitle(kind)));
    if (Log::enabled())
        Log::print("sound: test signal " + std::string(toString(kind)) + " at " +
                   std::to_string(std::llround(tempo)) + " BPM");
}

void AppController::endSignal() {
    // Makes the call harmless when no signal plays, so updateSound and the quit path need not
    // check first.
    if (!signalSource_) return;
    signalSource_->end();
    signalSource_.reset();
    // The scope was handed the source when it started and has to let go of it here as well.
    if (soundPanel_) soundPanel_->scope().setSignal({});
}

void AppController::updateClassifier() {
    const SoundSettings& sound = running(model_->motion()).sound;
    const bool panel = soundPanel_ && soundPanel_->visible();
    // Three things call for it: the "instrument" trigger, the voice moving the mouth from analysis
    // 2 on, or a visible panel. With analysis 1, the panel closed and no such trigger,
    // voiceToMouth alone does not turn it on.
    const bool wanted = hearsSound(model_->mode()) && (sound.triggers.contains("instrument") ||
                                                       (sound.analysis >= 2 && sound.voiceToMouth) || panel);
    // The choice waits until a classifier is first wanted, which spares other sessions the
    // loading. While the flag is set, later calls just switch classifying on or off.
    if (wanted && !classifierChosen_) {
        classifierChosen_ = true;
        chooseClassifier();
    }
    listener_->setClassifies(wanted);
}

void AppController::chooseClassifier() {
    // Read on the main thread, so the work on the queue does not touch the model.
    const SoundListener::Classifier choice = model_->soundClassifier();
    // Made here, on the main thread, and only run there.
    auto show = [weak = QPointer<AppController>(this)](SoundListener::Classifier inUse) {
        if (!weak) return;
        weak->model_->setSoundClassifierInUse(inUse);
        if (Log::enabled()) Log::print("sound classifier: " + std::string(toString(inUse)));
    };
    SoundListener* listener = listener_.get();
    // Loading a model can take long; the queue finishes before the listener goes.
    classifierQueue_->async([listener, choice, show = std::move(show)] {
        // The listener answers with the classifier it really uses, and that answer, not the choice
        // asked for, reaches the model and the log.
        const SoundListener::Classifier inUse = listener->use(choice);
        MainQueue::post([show, inUse] { show(inUse); });
    });
}

// Starting reserves an empty file and then hands it to the listener; stopping keeps the file if
// sound was written. Stopping when nothing is being recorded is accepted too.
void AppController::recordClaps(bool on) {
    // A second start would leave the first file half written.
    if (on && model_->clapRecording()) return;
    if (on) {
        const auto now = std::chrono::system_clock::now();
        std::error_code ignored;
        // A failure here needs no message of its own, since creating the file in a missing folder
        // then fails and is reported below.
        std::filesystem::create_directories(clapFolder_, ignored);
        std::error_code error;
        const std::filesystem::path file = createNewFile(clapFolder_, clapFileStem(now), error);
        if (file.empty()) {
            model_->setError("Запись хлопков не началась: " + error.message());
            if (Log::enabled())
                Log::print("clap recording failed: " + clapFolder_.string() + ": " + error.message());
            return;
        }
        clapFile_ = file;
        listener_->startRecording(file);
        // Keeps the start time and the number of claps heard so far, so a count for this recording
        // can be taken from the difference.
        model_->setClapRecording(AppModel::ClapRecording{now, model_->clapsHeard()});
        if (Log::enabled()) Log::print("recording claps: " + file.string());
        return;
    }
    const std::optional<std::filesystem::path> written = listener_->stopRecording();
    // The name kept for a recording that never heard a sound goes again.
    if (clapFile_ && written != clapFile_) {
        std::error_code ignored;
        // Only an ordinary file of zero bytes is removed. If the size cannot be read, file_size
        // gives its largest value rather than 0, and the file stays.
        if (std::filesystem::is_regular_file(*clapFile_, ignored) &&
            std::filesystem::file_size(*clapFile_, ignored) == 0)
            std::filesystem::remove(*clapFile_, ignored);
    }
    clapFile_.reset();
    if (written) {
        auto recordings = model_->clapRecordings();
        recordings.push_back(*written);
        model_->setClapRecordings(std::move(recordings));
        if (Log::enabled()) Log::print("recorded: " + written->string());
    }
    // Cleared last: this value is what blocks a second start, so a new recording can begin only
    // after the old one is finished.
    model_->setClapRecording(std::nullopt);
}

void AppController::stopSoundForQuit() {
    endSignal();
    // Goes through the normal stop, so the file is finished and listed, or its empty placeholder
    // removed, before the program ends.
    if (model_->clapRecording()) recordClaps(false);
}

}  // namespace orvane
