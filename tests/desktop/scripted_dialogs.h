/*
 * Gives tests a Dialogs implementation that records each message box, input prompt and save
 * request in public members and answers from values the test sets beforehand.
 */
#pragma once

#include "desktop/dialogs.h"

#include <deque>
#include <string>
#include <vector>

namespace tallybird::test {

// Dialogs that a test answers: every box is recorded, and the next answer
// comes from a queue (OK or Yes when it is empty).
class ScriptedDialogs final : public Dialogs {
public:
    struct Shown {
        std::string title;
        std::string text;
        DialogIcon icon;
        DialogButtons buttons;
        const QWidget* owner;
    };
    struct SaveRequest {
        std::string title;
        std::string proposedName;
        std::string filter;
    };

    std::vector<Shown> shown;
    std::deque<DialogAnswer> answers;
    std::vector<std::string> prompts; // "title: prompt" of each input box
    std::deque<std::optional<std::string>> inputs;
    std::vector<SaveRequest> saves;
    std::optional<std::filesystem::path> saveAnswer;

    // Queued answers are used in order, one per box. When the queue is empty, the default depends
    // on the buttons: Yes for YesNo, Cancel for QuitNowOrAfterSession, and Ok for any other set.
    DialogAnswer Message(QWidget* owner, const std::string& title, const std::string& text,
                         DialogIcon icon, DialogButtons buttons) override {
        shown.push_back({title, text, icon, buttons, owner});
        if (!answers.empty()) {
            const DialogAnswer answer = answers.front();
            answers.pop_front();
            return answer;
        }
        switch (buttons) {
        case DialogButtons::YesNo:
            return DialogAnswer::Yes;
        case DialogButtons::QuitNowOrAfterSession:
            return DialogAnswer::Cancel;
        default:
            return DialogAnswer::Ok;
        }
    }
    // An empty inputs queue returns nullopt, the same as a cancelled box; a queued nullopt gives
    // the same result while still using up a turn.
    std::optional<std::string> InputText(QWidget*, const std::string& prompt,
                                         const std::string& title) override {
        prompts.push_back(title + ": " + prompt);
        if (inputs.empty()) {
            return std::nullopt;
        }
        auto input = inputs.front();
        inputs.pop_front();
        return input;
    }
    // Every call returns the same saveAnswer, which is never used up, so each save in a test gets
    // one path or none.
    std::optional<std::filesystem::path> SaveFileName(QWidget*, const std::string& title,
                                                      const std::string& proposedName,
                                                      const std::string& filter) override {
        saves.push_back({title, proposedName, filter});
        return saveAnswer;
    }

    // Keeps the order the boxes were shown, so a test can compare a whole sequence with one
    // vector.
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const Shown& box : shown) {
            texts.push_back(box.text);
        }
        return texts;
    }
};

} // namespace tallybird::test
