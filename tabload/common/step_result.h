#pragma once
// What running page 2 or page 3 modally hands back.

namespace tabload {

enum StepResult : int { StepNext = 1, StepCancel = 2, StepBack = 4 };

}  // namespace tabload
