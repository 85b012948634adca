#pragma once

#include <functional>

class QWidget;

// Runs an opener that shows a modal window and returns once it is closed:
// `inspect` sees the window while it is up, which is then closed as its close
// box does. False when no modal window came up.
bool withModal(const std::function<void()>& opener, const std::function<void(QWidget*)>& inspect);
