module ZIF
  class Controller
    # The controller configuration screen. A joystick the controller database does not
    # know reaches the runtime as a raw joystick; this screen takes over the window, asks
    # the player for each control of PARTS in turn, learns which raw axis, hat or button
    # answers, lets the player try the result, then saves the mapping and turns the
    # joystick into a game controller. The game's tick is skipped while it shows.
    class Config
      MESSAGE = "We don't recognize this controller, so tell us about it!"
      TRY_OUT_MESSAGE = "Now play around with the controller, and make sure it feels right!"
      ASKING_KEYS = "[ESCAPE]: Ignore controller, [BACKSPACE]: Go back one button, [SPACE]: Skip this button"
      TRY_OUT_KEYS = "[ESCAPE]: Reconfigure, [SPACE]: Save this configuration"
      PICTURE = "quartzvale-controller.png"
      FAR = 16_000   # an axis pushed this far from rest counts
      BACK = 10_000  # and binds once it is back within this of rest
      PULSE_STEP = 10

      attr_reader :runtime, :raw_joysticks, :target, :animation_duration, :toggled_at, :fading, :current_part,
                  :part_alpha, :part_alpha_increment, :joystick_state, :playing_around, :used_bindings, :bindings
      attr_accessor :disabled

      def initialize(runtime)
        @runtime = runtime
        @raw_joysticks = {}
        @target = nil
        @animation_duration = 90
        @toggled_at = 0
        @fading = 0
        @disabled = false
        __restart__
      end

      def parts
        PARTS
      end

      # axes_at_rest: the value each axis rested at when the joystick was opened.
      def rawjoystick_connected(jid, joystickname, guid, axes_at_rest = [])
        return if jid < 0

        @raw_joysticks[jid] = { name: joystickname, guid: guid, rest: axes_at_rest }
      end

      # The joystick being configured going away ends the screen; the game goes on.
      def rawjoystick_disconnected(jid)
        return if jid < 0

        if @target && @target[0] == jid
          __close__(jid)
          @target[0] = -1
          @playing_around = false
          __start_fade__(-1) unless @fading == -1
        elsif @raw_joysticks.delete(jid)
          __close__(jid)
        end
      end

      def rawjoystick_axis(jid, axis, value)
        return unless __listening_to__?(jid)

        entry = (@joystick_state[:axes][axis] ||= __axis_entry__(axis))
        entry[:currentval] = value
        unless entry[:moving]
          entry[:moving] = true
          entry[:farthestval] = value
        end
        start = entry[:startingval]
        entry[:farthestval] = value if (value - start).abs > (entry[:farthestval] - start).abs
        return unless (entry[:farthestval] - start).abs >= FAR && (value - start).abs <= BACK

        entry[:moving] = false
        set_binding("#{entry[:farthestval] < start ? '-' : '+'}a#{axis}")
      end

      def rawjoystick_hat(jid, hat, value)
        return unless __listening_to__?(jid)

        @joystick_state[:hats][hat] = value
        set_binding("h#{hat}.#{value}") unless value == 0
      end

      def rawjoystick_button(jid, button, pressed)
        return unless __listening_to__?(jid)

        @joystick_state[:buttons][button] = pressed
        set_binding("b#{button}") if pressed
      end

      # Binds the raw input to the control being asked for, unless another control has
      # it. Once every control was asked for, trying the controller out binds nothing.
      def set_binding(bindstr)
        return false if @playing_around

        bound_to = @used_bindings[bindstr]
        return false if bound_to && bound_to != @current_part

        @used_bindings[bindstr] = @current_part
        @bindings[@current_part] = bindstr
        next_part
        true
      end

      def next_part
        if @current_part >= PARTS.length - 1
          @playing_around = true
        else
          @current_part += 1
        end
        __settle_axes__
      end

      def previous_part
        return if @current_part == 0

        @current_part -= 1
        bindstr = @bindings[@current_part]
        @used_bindings.delete(bindstr) if bindstr
        @bindings[@current_part] = nil
        __settle_axes__
      end

      def should_tick?
        !@disabled && !@target.nil?
      end

      # Draws the screen; true while it occupies the frame.
      def tick(args)
        return false if @disabled
        return true if @playing_around && play_around(args)
        return false unless __choose_target__

        __handle_keys__(args.inputs.keyboard.key_down) if @fading == 0
        fade = __fade_value__
        if @fading == -1 && fade <= 0
          __close__(@target[0]) if @target[0] >= 0
          @target = nil
          @fading = 0
          return false
        end
        @fading = 0 if @fading == 1 && fade >= 255
        render_basics(args, @fading == -1 ? nil : MESSAGE, fade)
        return true if fade < 255

        __render_label__(args, "Please press the #{PARTS[@current_part].description}.", 575)
        render_part_highlight(args, PARTS[@current_part], @part_alpha)
        __render_label__(args, ASKING_KEYS, 90)
        __pulse__
        true
      end

      # The try-out stage: false when not in it, or once it handed the frame back.
      def play_around(args)
        return false unless @playing_around

        keys = args.inputs.keyboard.key_down
        if keys.escape
          __restart__
          return false
        end
        if keys.space
          save!
          return false
        end
        render_basics(args, TRY_OUT_MESSAGE)
        __render_label__(args, TRY_OUT_KEYS, 90)
        PARTS.each_with_index do |part, index|
          render_part_highlight(args, part) if __active__?(@bindings[index])
        end
        true
      end

      def build_binding_string
        Mapping.build(@target[1][:guid], @target[1][:name], @runtime.platform, PARTS, @bindings)
      end

      # The mapping goes to the controller database and the user's mapping file; the
      # joystick, and any other waiting one with the same GUID, becomes a controller.
      def save!
        ffi_misc = @runtime.ffi_misc
        guid = @target[1][:guid]
        ffi_misc.add_controller_config(build_binding_string)
        ffi_misc.convert_rawjoystick_to_controller(@target[0])
        @target[0] = -1
        @raw_joysticks.each do |jid, joystick|
          next unless joystick[:guid] == guid

          ffi_misc.convert_rawjoystick_to_controller(jid)
          joystick[:guid] = nil
        end
        @playing_around = false
        __start_fade__(-1)
      end

      def render_basics(args, msg, fade = 255)
        width = @runtime.logical_width
        height = @runtime.logical_height
        primitives = args.outputs.primitives
        primitives << { x: 0, y: 0, w: width, h: height, r: 255, g: 255, b: 255, a: fade, primitive_marker: :solid }
        primitives << { x: 0, y: 0, w: width, h: height, path: PICTURE, angle: 0, a: fade, r: 255, g: 255, b: 255,
                        primitive_marker: :sprite }
        primitives << __label__(width / 2, 700, @target[1][:name], fade, 2)
        primitives << __label__(width / 2, 650, msg, 255, 0) if msg
      end

      def render_part_highlight(args, part, alpha = 255)
        [0, 1, 2].each do |outward|
          args.outputs.primitives << { x: part.x - outward, y: part.y - outward, w: 41 + outward * 2,
                                       h: 41 + outward * 2, r: 255, g: 0, b: 0, a: alpha,
                                       primitive_marker: :border }
        end
      end

      private

      # A new target starts from nothing, fading in.
      def __choose_target__
        return true if @target

        until @raw_joysticks.empty?
          jid = @raw_joysticks.keys.first
          joystick = @raw_joysticks.delete(jid)
          next if jid < 0 || joystick[:guid].nil? || joystick[:guid].empty?

          @target = [jid, joystick]
          __restart__
          __start_fade__(1)
          return true
        end
        false
      end

      def __restart__
        @current_part = 0
        @part_alpha = 0
        @part_alpha_increment = PULSE_STEP
        @joystick_state = { axes: [], hats: [], buttons: [] }
        @used_bindings = {}
        @bindings = []
        @playing_around = false
      end

      def __start_fade__(direction)
        @toggled_at = Kernel.global_tick_count
        @fading = direction
      end

      def __handle_keys__(keys)
        if keys.escape
          __start_fade__(-1)
        elsif keys.backspace
          previous_part
        elsif keys.space
          next_part
        end
      end

      def __fade_value__
        return 255 if @fading == 0

        t = (Kernel.global_tick_count - @toggled_at).to_f / @animation_duration
        t = 1.0 if t > 1
        fraction = @fading == 1 ? 1 - (1 - t)**5 : (1 - t)**5
        (fraction * 255).to_i
      end

      def __listening_to__?(jid)
        @target && @target[0] == jid && jid >= 0 && @fading == 0
      end

      # An axis rests where it was when the joystick was opened (a trigger at one end).
      def __axis_entry__(axis)
        rest = @target[1][:rest][axis] || 0
        { moving: false, startingval: rest, currentval: rest, farthestval: rest }
      end

      def __settle_axes__
        @joystick_state[:axes].each { |entry| entry[:farthestval] = entry[:startingval] if entry }
      end

      # "-a3"/"+a3": the axis pushed far to that side; "h0.4": the hat in that position;
      # "b2": the button down.
      def __active__?(bindstr)
        return false unless bindstr

        state = @joystick_state
        case bindstr[0]
        when "-", "+"
          entry = state[:axes][bindstr[2..-1].to_i]
          !entry.nil? && (bindstr[0] == "-" ? entry[:currentval] <= -FAR : entry[:currentval] >= FAR)
        when "h"
          hat, position = bindstr[1..-1].split(".").map(&:to_i)
          state[:hats][hat] == position
        else
          state[:buttons][bindstr[1..-1].to_i] == true
        end
      end

      def __pulse__
        @part_alpha += @part_alpha_increment
        if @part_alpha > 255
          @part_alpha = 255
          @part_alpha_increment = -PULSE_STEP
        elsif @part_alpha <= 0
          @part_alpha = 0
          @part_alpha_increment = PULSE_STEP
        end
      end

      def __close__(jid)
        @runtime.ffi_misc.close_raw_joystick(jid)
      end

      def __render_label__(args, text, y)
        args.outputs.primitives << __label__(@runtime.logical_width / 2, y, text, 255, 0)
      end

      def __label__(x, y, text, alpha, size_enum)
        { x: x, y: y, text: text, size_enum: size_enum, alignment_enum: 1, r: 0, g: 0, b: 0, a: alpha,
          primitive_marker: :label }
      end
    end
  end
end
