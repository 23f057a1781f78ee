// SPDX-License-Identifier: MIT
#pragma once

#define TAVRIN3D_API __attribute__((visibility("default")))
