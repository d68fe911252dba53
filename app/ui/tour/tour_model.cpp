/*
 * Works out what the tour's window shows for one state: the page's texts, the band over the
 * picture, the footer row and the lesson sentence. Each function takes the state by const
 * reference and returns fresh values, so a caller has to ask again after the state changes. The
 * small yes/no functions come first, and `page` and `band` build on them, which keeps a condition
 * such as waiting for a video the same wherever it counts. Fields that a step doesn't set keep the
 * defaults from the header.
 */
#include "app/ui/tour/tour_model.h"

#include <cmath>
#include <numbers>

#include "app/ui/kit/ui_text.h"

namespace orvane::tour {

using Step = OnboardingState::Step;

namespace {

// Not yet asked, restricted and denied all count as not authorised; callers that must tell them
// apart read `camera()` themselves.
bool authorised(const OnboardingState& s) { return s.camera() == CameraAccess::authorized; }

}  // namespace

// Permission and the switch aren't enough: the demo or a chosen video takes the camera's place
// even while the camera is on.
bool lit(const OnboardingState& s) { return authorised(s) && s.cameraOn() && !s.demo() && !s.videoName(); }

bool waitingForVideo(const OnboardingState& s) { return s.step() == Step::video && !s.videoName(); }

// `cameraOn` is left out on purpose of use: the switch has to stay after it turns the camera off,
// or it couldn't turn it on again.
bool cameraSwitchShown(const OnboardingState& s) {
    return authorised(s) && s.step() != Step::welcome && !s.videoName();
}

bool cameraSwitchEnabled(const OnboardingState& s) { return s.cameraFound(); }

// The undecided case is missing here because `footer` handles it, with a main button that asks for
// the camera.
bool cameraStatusShown(const OnboardingState& s) {
    return s.camera() == CameraAccess::restricted || s.camera() == CameraAccess::denied;
}

Page page(const OnboardingState& s) {
    Page p;
    switch (s.step()) {
        case Step::welcome:
            p.title = uiText("Тебя соберут из окон");
            p.paragraphs = {
                uiText("Настоящие окна рабочего стола появляются там, где ты двигаешься, держатся на "
                       "лице и разлетаются, когда ты замираешь.")};
            break;
        case Step::camera:
            p.title = !authorised(s) ? uiText("Покажи себя")
                      : s.cameraOn() ? uiText("Готово — это ты")
                                     : uiText("Окнам нечего показать");
            p.hints = {
                {"lock.shield",
                 uiText("Всё обрабатывается на этом компьютере. Ничего не записывается и не уходит в сеть.")},
                {"light.beacon.max",
                 authorised(s)
                     ? uiText("Огонёк наверху — как у камеры твоего компьютера: горит, пока она включена. "
                              "Переключатель справа выключает её по-настоящему.")
                     : uiText("Пока камера включена, рядом с ней горит зелёный огонёк — как наверху "
                              "этого окна.")},
            };
            p.cameraStatus = cameraStatusShown(s);
            // Can't be true together with `cameraStatus`: this one needs permission, that one
            // needs it refused or restricted.
            p.noCamera = authorised(s) && !s.cameraFound();
            break;
        case Step::look:
            p.title = uiText("Выбери вид");
            p.paragraphs = {uiText("Нажимай — эффект меняется сразу. Потом его можно сменить на панели.")};
            p.lookRow = true;
            break;
        case Step::video:
            if (s.videoName()) {
                p.title = uiText("Твоё видео — из окон");
                p.paragraphs = {
                    uiText("Виды внизу работают и на нём. Перетащи другой ролик, чтобы сменить, — а "
                           "«Дальше» вернёт камеру.")};
            } else {
                p.title = uiText("Подойдёт и видео");
                p.paragraphs = {
                    uiText("Перетащи любой ролик — эффект сработает и на нём. Вертикальные с телефона тоже.")};
            }
            break;
        case Step::controls:
            p.title = uiText("Как остановить");
            p.hints = {
                {"person.fill.viewfinder", uiText("Значок в трее — пауза и настройки.")},
                {"rectangle.bottomthird.inset.filled",
                 uiText("Панель внизу — камера, режимы и пресеты. Её можно двигать.")},
                {"keyboard", uiText("Ctrl+Alt+Q — выйти сразу.")},
            };
            p.lesson = true;
            break;
    }
    return p;
}

QString lessonText(const OnboardingState& s) {
    // Tested first, so before the first try the sentence is the invitation, whatever
    // `lessonPaused` says.
    if (!s.triedPause()) return uiText("Нажми — это пауза.");
    return s.lessonPaused() ? uiText("Получилось: всё замерло. Нажми ещё раз — продолжится.")
                            : uiText("Продолжается. Так же и снимается пауза.");
}

Band band(const OnboardingState& s) {
    Band b;
    b.dropZone = waitingForVideo(s);
    // The picture is dimmed to 0.35 under the drop zone, rises to 0.6 while a file hovers, and
    // stays at 1 in the other cases.
    if (b.dropZone) b.opacity = s.dropHover() ? 0.6 : 0.35;
    b.accessibleName = s.demo() ? uiText("Пример: тебя собирают окна") : uiText("Твоя камера через окна");
    // The file's name wins over the demo label, but just on the video page; on another page a
    // chosen video alone gives no pill.
    if (s.videoName() && s.step() == Step::video) {
        b.pill = Pill{"film", uiText("%1 · потом — в меню камеры на панели", {*s.videoName()})};
    } else if (s.demo()) {
        b.pill = Pill{"play.rectangle", uiText("Пример. С твоей камерой будет так же")};
    }
    // On the video page the looks wait for a file; on the controls page they show at once, since
    // waiting is tied to the video step.
    b.compactLooks = (s.step() == Step::video || s.step() == Step::controls) && !waitingForVideo(s);
    // The drop zone is what the band shows while it waits: the label would lie over it.
    b.cameraOff = authorised(s) && !s.cameraOn() && !s.demo() && !b.dropZone;
    b.cameraMissing = !s.cameraFound();
    return b;
}

DropZoneTexts dropZoneTexts(bool hover) {
    return hover ? DropZoneTexts{"film.stack.fill", uiText("Отпускай")}
                 : DropZoneTexts{"film.stack", uiText("Перетащи видео сюда")};
}

Footer footer(const OnboardingState& s) {
    Footer f;
    // Needs the enum to start at 0 and follow page order. A new step also means changing the 5
    // below and the loop in `StepIndicator`.
    f.position = static_cast<int>(s.step()) + 1;
    f.indicatorName = uiText("Шаг %1 из %2", {QString::number(f.position), QString::number(5)});
    f.close = s.reshow();
    f.note = s.step() == Step::controls;
    f.pickVideo = s.step() == Step::video;
    f.back = s.step() != Step::welcome;
    f.primary = uiText("Дальше");
    f.primaryAct = Act::next;
    if (s.step() == Step::camera) {
        if (s.camera() == CameraAccess::notDetermined) {
            f.primary = uiText("Включить камеру");
            f.primaryAct = Act::askCamera;
        } else if (!authorised(s)) {
            // Just the label changes; the act stays `next`, so a refused camera doesn't stop the
            // tour.
            f.primary = uiText("Продолжить без камеры");
        }
    } else if (s.step() == Step::controls) {
        f.primary = uiText("Поехали");
        f.primaryAct = Act::finish;
    }
    return f;
}

double shakeOffset(double times) { return 8 * std::sin(4 * std::numbers::pi * times); }

}  // namespace orvane::tour
