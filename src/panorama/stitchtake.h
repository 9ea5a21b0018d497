#pragma once

#include "phototakes.h"

#include <QStringList>

#include <functional>

// Asked between the steps of a stitch and while each program runs; true ends the stitch.
using StopRequested = std::function<bool()>;

// The programs of Hugin's command-line tools and enblend that stitching runs and PATH lacks; empty when all are
// installed.
QStringList missingStitchingTools();

// Runs one of the stitching programs to its end without relaying its output. False with reason ("nona failed: " and
// its last words); reason is empty when stop ended it.
bool runStitchingTool(const char* name, const QStringList& arguments, const StopRequested& stop, QString* reason);

// Control points between the pictures of each project in rigProjects (cpfind --prealigned), merged into the first
// one, cleaned (cpclean), and autooptimiser's correction of the rig's geometry, worked out in workFolder. The
// projects are the same cameras at different instants (one picture per camera each, in the same order), so each
// camera keeps one pose across them. geometry is the project to render: the optimised one, or the first project
// itself when too few points were found or they would turn a camera too far (each logged under name). False with
// reason when a tool failed; reason is empty when stop ended it.
bool optimiseRigGeometry(const QString& name, const QStringList& rigProjects, const QString& workFolder,
                         const StopRequested& stop, QString* geometry, QString* reason);

// Makes the take's panorama: control points between its three pictures, the cameras' yaw, pitch and roll and the
// lens's field of view optimised from the rig's geometry, rendered and blended into a 2:1 JPG with photo-sphere
// tags, published under the take's panorama name without replacing anything. Nothing is left behind but the
// panorama. False with reason when it could not be made; reason is empty when stop ended it.
bool stitchTake(const PhotoTake& take, const StopRequested& stop, QString* reason);
