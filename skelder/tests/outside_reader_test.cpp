// Written messages read by an outside JSON reader (Python's), which checks
// that they are valid JSON and reports every object's key order.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brivane/testing/python.hpp"
#include "skelder/message.hpp"

namespace {

using namespace skelder;
using message::SkpMessage;
using brivane::testing::kKeyOrderWalker;
using brivane::testing::run_python;

// The input names its keys in another order than key_order gives, so a writer that merely kept the
// input order would fail. An object without keys leaves no part in key_order.
struct Sample {
  std::string text;       // a message with every field set
  std::string key_order;  // every object's keys, depth first, objects separated by "|"
};

// Every object's keys, depth first, one line per message.
const std::string kKeyOrderScript = std::string(kKeyOrderWalker) + "print_key_orders()\n";

// Takes each sample through parse and to_json, then lets Python read the written texts. Python
// judges whether they are valid JSON, so a mistake shared by this library's own reader and writer
// can't hide itself. The key orders it prints are compared with the samples by position.
TEST(OutsideReader, EveryKindIsValidJsonInDeclaredKeyOrder) {
  // Spliced into the shot messages as their nested key object. It has shot_number first, while the
  // expected order has shot_id first.
  const std::string key = R"({"shot_number":3,"shot_id":"5f0c6b2e-1d2a-4c3b-9e8f-0a1b2c3d4e5f"})";
  // In game.round the parts after the top level are course, the one player and hole, in the order
  // the parent names them; pin is an array of texts and adds none. In game.stroke, flown and lie
  // are empty, so they appear as keys at the top but only flight adds a part. The null club in
  // golfer.select and the null golfer in practice.block must still be written as keys. The x.ext
  // sample has no typed body, yet its inner keys come out as a,b, and its line break must be
  // escaped again to stay valid JSON.
  const std::vector<Sample> corpus = {
      {R"({"heartbeat":2,"flagged":["tilt"],"telemetry":{"tilt":"1"},"device":{"battery_pct":5,"source":"measured","firmware":"f","model":"m","manufacturer":"x"},"blockers":["b"],"namespaces":["n"],"roles":["r"],"skp":"0.3.0","name":"N","from":"a1","kind":"bus.actor"})",
       "kind,from,name,skp,heartbeat,roles,namespaces,blockers,device,telemetry,flagged|manufacturer,model,firmware,source,battery_pct|tilt"},
      {R"({"from":"a1","kind":"bus.sync"})", "kind,from"},
      {R"({"message":"m","blockers":["b"],"error":"not_ready","ok":false,"ref":"r","command":"c","to":"t","from":"a1","kind":"bus.reply"})",
       "kind,from,to,command,ref,ok,error,blockers,message"},
      {R"({"message":"m","severity":"warn","from":"a1","kind":"bus.alert"})", "kind,from,severity,message"},
      {R"({"timestamp":1,"key":)" + key + R"(,"from":"a1","kind":"shot.trigger"})", "kind,from,key,timestamp|shot_id,shot_number"},
      {R"({"launch":{"spin_axis":-1.5,"total_spin_rpm":3000,"sidespin_rpm":-10,"backspin_rpm":2990,"launch_elevation":12.1,"launch_azimuth":0.5,"launch_speed":"67.2mps"},"key":)" +
           key + R"(,"from":"a1","kind":"shot.launch"})",
       "kind,from,key,launch|shot_id,shot_number|launch_speed,launch_azimuth,launch_elevation,backspin_rpm,sidespin_rpm,total_spin_rpm,spin_axis"},
      {R"({"club":{"low_point_distance":"1in","spin_loft":1,"club_height":"1mm","club_offset":"2mm","swing_plane_vertical":1,"swing_plane_horizontal":1,"smash_factor":1.4,"dynamic_loft":1,"face_angle":1,"attack_angle":1,"path":1,"club_speed_post":"1mph","club_speed":"100mph"},"key":)" +
           key + R"(,"from":"a1","kind":"shot.club"})",
       "kind,from,key,club|shot_id,shot_number|club_speed,club_speed_post,path,attack_angle,face_angle,dynamic_loft,smash_factor,"
       "swing_plane_horizontal,swing_plane_vertical,club_offset,club_height,spin_loft,low_point_distance"},
      {R"({"impact":{"vertical":"1mm","lateral":"-2mm"},"key":)" + key + R"(,"from":"a1","kind":"shot.impact"})",
       "kind,from,key,impact|shot_id,shot_number|lateral,vertical"},
      {R"({"flight":{"assumed":{"backspin_rpm":1},"descent_angle":40,"flight_time":6,"max_height":"30yd","roll_distance":"5yd","total_offline":"1yd","total_distance":"210yd","carry_offline":"2yd","carry_distance":"200yd","model":"m","basis":"modeled"},"key":)" +
           key + R"(,"from":"a1","kind":"shot.flight"})",
       "kind,from,key,flight|shot_id,shot_number|basis,model,carry_distance,carry_offline,total_distance,total_offline,roll_distance,"
       "max_height,flight_time,descent_angle,assumed|backspin_rpm"},
      {R"({"key":)" + key + R"(,"from":"a1","kind":"shot.finished"})", "kind,from,key|shot_id,shot_number"},
      {R"({"key":)" + key + R"(,"data":"0a","label":"l","timestamp":1,"seq":2,"dir":"rx","from":"a1","kind":"shot.raw"})",
       "kind,from,dir,seq,timestamp,label,data,key|shot_id,shot_number"},
      {R"({"height":"180cm","sex":"male","bag":["DR"],"handedness":"rh","name":"N","id":"brivane.1","from":"a1","kind":"golfer.profile"})",
       "kind,from,id,name,handedness,bag,sex,height"},
      {R"({"mode":"full","handedness":"lh","club":"7I","golfer":"brivane.1","from":"a1","kind":"golfer.turn"})",
       "kind,from,golfer,club,handedness,mode"},
      {R"({"mode":"full","handedness":"lh","club":null,"golfer":"brivane.1","ref":"r","from":"a1","kind":"golfer.select"})",
       "kind,from,ref,golfer,club,handedness,mode"},
      {R"({"started_at":1,"session":1,"number":1,"club":"PW","golfer":null,"id":"b","from":"a1","kind":"practice.block"})",
       "kind,from,id,golfer,club,number,session,started_at"},
      {R"({"new_session":true,"golfer":"g.1","ref":"r","from":"a1","kind":"practice.new_block"})", "kind,from,ref,golfer,new_session"},
      {R"({"hole":{"pin":["1m","2m","3m"],"length":"400yd","stroke_index":1,"par":4,"number":1},"up":"g.1","players":[{"local":true,"handicap":1,"team":1,"name":"A","golfer":"g.1"}],"scoring":"s","course":{"par":72,"holes":18,"name":"c"},"end_reason":"completed","status":"ended","id":"r","from":"a1","kind":"game.round"})",
       "kind,from,id,status,end_reason,course,scoring,players,up,hole|name,holes,par|golfer,name,team,handicap,local|"
       "number,par,stroke_index,length,pin"},
      {R"({"players":[{"holes":[{"final":true,"holed_out":true,"result":"won","points":1,"net_to_par":1,"to_par":1,"putts":1,"strokes":1,"number":1}],"rank":1,"points":1,"net_to_par":1,"to_par":1,"strokes":1,"golfer":"g.1"}],"round":"r","from":"a1","kind":"game.scores"})",
       "kind,from,round,players|golfer,strokes,to_par,net_to_par,points,rank,holes|"
       "number,strokes,putts,to_par,net_to_par,points,result,holed_out,final"},
      {R"({"decision":"d","distance_to_hole":"10m","aim":["1m","2m","3m"],"position":["1m","2m","3m"],"lie":{"slope_left_right":1,"slope_up_down":1,"surface":"fairway"},"allowed_commands":["a"],"stroke_number":1,"hole":1,"golfer":"g.1","from":"a1","kind":"game.ball"})",
       "kind,from,golfer,hole,stroke_number,allowed_commands,lie,position,aim,distance_to_hole,decision|surface,slope_up_down,slope_left_right"},
      {R"({"end_distance_to_hole":"1m","start_distance_to_hole":"2m","end_position":["1m","2m","3m"],"start_position":["1m","2m","3m"],"lie":{},"penalty_strokes":1,"putt":false,"outcome":"green","flight":{"basis":"tracked"},"flown":{},"stroke_number":1,"hole":1,"golfer":"g.1","replaces":"x","shot_id":"s","stroke_id":"t","from":"a1","kind":"game.stroke"})",
       "kind,from,stroke_id,shot_id,replaces,golfer,hole,stroke_number,flown,flight,outcome,putt,penalty_strokes,lie,"
       "start_position,end_position,start_distance_to_hole,end_distance_to_hole|basis"},
      {R"({"target":["1m","2m","3m"],"degrees":1,"action":"nudge","ref":"r","from":"a1","kind":"game.aim"})",
       "kind,from,ref,action,degrees,target"},
      {R"({"z":{"b":1,"a":"\u00e9\n"},"from":"a1","kind":"x.ext"})", "kind,from,z|a,b"},
  };

  // Filled in corpus order with one text per sample, since the output lines are matched by index
  // later. A skipped sample would shift the ones after it.
  std::vector<std::string> written;
  for (const auto& s : corpus) {
    auto m = SkpMessage::parse(s.text);
    ASSERT_TRUE(m) << s.text;
    // parse can succeed and still give an UnknownBody, which would let a sample pass through
    // without its typed reader and writer being tried. So a kind without the x. prefix must come
    // out typed; x.ext is the one sample allowed to stay unknown.
    ASSERT_FALSE(m->body.is<message::UnknownBody>() && !m->kind().starts_with("x.")) << "did not read: " << s.text;
    written.push_back(*m->to_json());
  }
  // One Python run handles the whole corpus, which saves starting an interpreter for each message.
  // On failure its output is shown, as that is where the reader's complaint would be.
  const auto run = run_python(kKeyOrderScript, written);
  ASSERT_EQ(run.status, 0) << run.output;

  const auto lines = run.lines();
  // At least one line per sample is needed before lines[i] is read, or the loop would run past the
  // end. Extra lines are tolerated and not compared.
  ASSERT_GE(lines.size(), corpus.size()) << run.output;
  for (std::size_t i = 0; i < corpus.size(); ++i) {
    // EXPECT keeps the loop going after a mismatch, so one run reports each kind whose order is
    // wrong, together with its input text. To add a field to a message, put it in the sample's
    // text and at its declared place in key_order.
    EXPECT_EQ(lines[i], corpus[i].key_order) << corpus[i].text;
  }
}

}  // namespace
