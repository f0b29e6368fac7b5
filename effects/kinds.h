// The effect kinds of phase two. Each is a record that begins with the Sprite
// fields, with its own list (newest first), cached texture handle,
// constructor (null when the allocation failed: the creation is skipped),
// destructor (unlink and free) and frame pass.
#pragma once

#include "effects/sprite.h"

// Spiral motes (list 2, kind 4, texture 101).
struct SpiralMote : Sprite {
  float orbitRadius;
};
extern SpiralMote* spiralMoteList;
extern int spiralMoteTexture;
extern int spiralCount;
extern int popCount;
extern Vec3 burstRing[32];
SpiralMote* newSpiralMote(float x, float y, float z);
void deleteSpiralMote(SpiralMote* mote);
void frameSpiralMotes();
void buildBurstRing();

// Comets (list 3, kind 8, texture 107).
struct Comet : Sprite {
  float expansion;
};
extern Comet* cometList;
extern int cometTexture;
extern Vec3 shockRing[32];
Comet* newComet(const Vec3* start);
void deleteComet(Comet* comet);
void frameComets();
void buildShockRing();

// Sparks (list 4, kind 3, texture 106).
struct Spark : Sprite {};
extern Spark* sparkList;
extern int sparkTexture;
Spark* newSpark();
void deleteSpark(Spark* spark);
void frameSparks();

// Shock embers (list 5, kind 7, texture 101).
struct ShockEmber : Sprite {};
extern ShockEmber* shockEmberList;
extern int shockEmberTexture;
ShockEmber* newShockEmber(const Vec3* point, const Vec3* parentVelocity, float k);
void deleteShockEmber(ShockEmber* ember);
void frameShockEmbers();

// Link pulses (list 6, kind 2, texture 101).
struct LinkPulse : Sprite {};
extern LinkPulse* linkPulseList;
extern int linkPulseTexture;
LinkPulse* newLinkPulse();
void deleteLinkPulse(LinkPulse* pulse);
void frameLinkPulses();

// Shock flares (list 7, kind 6, texture 101).
struct ShockFlare : Sprite {
  float fade;
  float distance;
};
extern ShockFlare* shockFlareList;
extern int shockFlareTexture;
extern float shockRadius;
ShockFlare* newShockFlare(const Vec3* start);
void deleteShockFlare(ShockFlare* flare);
void frameShockFlares();

// Net nodes (list 8, kind 1, texture 101).
struct NetNode;
struct NetLink {
  NetNode* linkedNode;
  float distanceSquared;
};
constexpr int NET_MAX_NODES = 200;
struct NetNode : Sprite {
  NetLink links[NET_MAX_NODES];
  float energy;
};
extern NetNode* netNodeList;
extern int netNodeCount;
extern int netNodeTexture;
extern float lastNovaMarkTime;
NetNode* newNetNode();
void spawnNetNodes();
void updateNetNodes();
void drawNetNode(NetNode* node);
void springStep(NetNode* node);
void lifeStep(NetNode* node);
void relinkNetNode(NetNode* node);

// Novas (list 9, kind 5, texture 106).
struct Nova : Sprite {};
extern Nova* novaList;
extern int novaTexture;
Nova* newNova();
void deleteNova(Nova* nova);
void frameNovas();

// Comet embers (list 10, kind 9, texture 101).
struct CometEmber : Sprite {};
extern CometEmber* cometEmberList;
extern int cometEmberTexture;
CometEmber* newCometEmber(const Sprite* parent);
void deleteCometEmber(CometEmber* ember);
void frameCometEmbers();

// Every kind's frame pass after the node spawning, in the order of a phase-two frame.
void effectFramePasses();

// Frees every phase-two object and resets the kinds' state (tests).
void effectsResetAll();
