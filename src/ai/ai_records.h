// Registration of the AI's saved records with the class registry: armies
// (61), squads (63) and the AI helper (67). Called by the program's install
// call after RegisterGameClasses.
#pragma once

void RegisterAIRecordClasses();
