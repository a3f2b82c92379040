#pragma once
// Dialogs answered from a script, for tests: records every message shown and
// hands out prepared answers to the login prompt and the file dialogs.
#include <deque>
#include <functional>
#include <stdexcept>
#include <vector>

#include "dialogs.h"

namespace tabload {

struct ShownMessage {
    std::string text;
    std::string caption;
    MessageIcon icon;
    MessageOwner owner;
    bool operator==(const ShownMessage&) const = default;
};

struct LoginRequest {
    std::string databaseName;
    std::string userName;
};

class ScriptedDialogs : public Dialogs {
public:
    std::vector<ShownMessage> messages;
    std::vector<LoginRequest> loginRequests;
    std::vector<OpenFileRequest> fileRequests;
    /// Answers for the login prompt, in order; std::nullopt cancels. Running out fails the test.
    std::deque<std::optional<Credentials>> loginAnswers;
    std::deque<std::optional<std::string>> fileAnswers;
    /// Called after a message is recorded (for tests that act while a box is "up").
    std::function<void(const ShownMessage&)> onMessage;

    void ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon,
                     MessageOwner owner) override {
        messages.push_back({std::string(text), std::string(caption), icon, owner});
        if (onMessage) onMessage(messages.back());
    }

    std::optional<Credentials> AskLogin(std::string_view databaseName,
                                        std::string_view userName) override {
        loginRequests.push_back({std::string(databaseName), std::string(userName)});
        if (loginAnswers.empty()) throw std::logic_error("login prompt not expected by the test");
        auto answer = std::move(loginAnswers.front());
        loginAnswers.pop_front();
        return answer;
    }

    std::optional<std::string> AskOpenFile(const OpenFileRequest& request) override {
        fileRequests.push_back(request);
        if (fileAnswers.empty()) throw std::logic_error("file dialog not expected by the test");
        auto answer = std::move(fileAnswers.front());
        fileAnswers.pop_front();
        return answer;
    }
};

}  // namespace tabload
