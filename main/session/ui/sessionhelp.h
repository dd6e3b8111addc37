#pragma once
// Help topics of the session's forms go to whoever shows the help file
// (the main window installs it); without one nothing happens.

#include <functional>

namespace cv {

void SetHelpTopicHandler(std::function<void(int context)> handler);
void ShowHelpTopic(int context);

} // namespace cv
