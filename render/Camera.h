// Camera: eye point, target point and far-plane distance of the view.
#pragma once

struct Camera {
    double eyeX = 10.0, eyeY = 10.0, eyeZ = 10.0;
    double targetX = 0.0, targetY = 0.0, targetZ = 0.0;
    double farPlane = 500.0;
};
