#pragma once
// The one interface through which the tool asks the user something or tells the
// user something: message boxes, the login prompt and the file-open dialogs.
// The wizard answers it with Qt; tests answer it with ScriptedDialogs.
#include <optional>
#include <string>
#include <string_view>

#include "secret.h"

namespace tabload {

enum class MessageIcon { Error, Information };

/// Who owns a message box: none (the connection failure) or the main window (the run's boxes).
enum class MessageOwner { None, MainWindow };

struct Credentials {
    std::string userName;
    Secret password;
};

struct OpenFileRequest {
    std::string title;
    std::string filter;          ///< "description|patterns|description|patterns"
    std::string defaultSuffix;   ///< added to a typed name without extension
    std::string initialFileName; ///< empty at the first opening
};

class Dialogs {
public:
    virtual ~Dialogs() = default;

    /// A task-modal box with one OK button; returns when the user confirmed it.
    virtual void ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon,
                             MessageOwner owner) = 0;

    /// The login prompt; an empty result means the user cancelled.
    virtual std::optional<Credentials> AskLogin(std::string_view databaseName,
                                                std::string_view userName) = 0;

    /// A file-open dialog; an empty result means the user cancelled.
    virtual std::optional<std::string> AskOpenFile(const OpenFileRequest& request) = 0;
};

}  // namespace tabload
